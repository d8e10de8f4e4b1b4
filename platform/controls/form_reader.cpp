// SPDX-License-Identifier: MIT
#include "platform/controls/form_reader.h"

#include "platform/controls/form.h"
#include "platform/controls/form_parser.h"
#include "platform/controls/standard_component_classes.h"

#include <QFile>
#include <QMutex>
#include <map>

namespace {

// Builds a form from a parsed description by walking its tree depth first. For each object build
// sets the properties through the setters of its component class, then creates, names, places and
// binds each inner object before descending into it. Read frames this walk: it checks the root's
// class first, and checks the fields and calls Loaded only when the whole tree stands. ReadForm
// parses its text on each call, while ReadFormResource takes the tree from a cache shared by all
// forms made from that resource.
class Reader {
public:
    // `source` names the description in messages, as the parser names it.
    Reader(TForm& form, const String& source, const FormBindings& bindings)
        : form_(form), source_(source), bindings_(bindings), classes_(FormComponentClasses())
    {}

    void Read(const FormObject& root)
    {
        if (root.className.compare(bindings_.ClassName(), Qt::CaseInsensitive) != 0)
            fail(root.line,
                 QStringLiteral("the description is of %1, not of %2.").arg(root.className, bindings_.ClassName()));
        form_.Name = root.name;
        {
            // Lives only for this block, so it is gone before the fields are checked and Loaded is
            // called.
            const TComponent::ReadingForm reading;
            // The root is built with the properties of TForm, not looked up under its own class
            // name, so a form class such as TForm1 needs no registration but TForm does.
            build(root, form_, *classes_.Find(QStringLiteral("TForm")));
        }
        // Comes before Loaded, so that no Loaded code runs on a form with an empty field.
        bindings_.CheckAllBound();
        form_.Loaded();
        for (TComponent* component : form_.Components())
            component->Loaded();
    }

private:
    [[noreturn]] void fail(int line, const QString& message) const
    {
        throw EReadError(QStringLiteral("%1, line %2: %3").arg(source_).arg(line).arg(message));
    }

    // Gives the object its properties, then makes the objects standing in it.
    void build(const FormObject& object, TComponent& component, const ComponentClass& componentClass)
    {
        for (const FormProperty& property : object.properties) {
            const PropertySetter* setter = componentClass.FindProperty(property.name);
            if (!setter)
                fail(
                    property.line,
                    QStringLiteral("%1 (%2) has no property %3.").arg(object.name, componentClass.name, property.name));
            // The tree is const and may be shared between forms, so the bindings go into a copy.
            // They are valid only during this read; a setter must not keep the pointer.
            FormValue value = property.value;
            value.bindings = &bindings_;
            (*setter)(component, value);
        }
        for (const FormObject& inner : object.objects) {
            auto* parent = dynamic_cast<TControl*>(&component);
            if (!parent)
                fail(inner.line, QStringLiteral("%1 cannot hold other components.").arg(object.name));
            const ComponentClass* innerClass = classes_.Find(inner.className);
            // A registered class without a create function cannot stand inside a form either.
            if (!innerClass || !innerClass->create)
                fail(inner.line, QStringLiteral("there is no component class %1.").arg(inner.className));
            // Names must be unique in the whole form, not just within one parent, because the form
            // owns every component made here.
            if (form_.FindComponent(inner.name))
                fail(inner.line, QStringLiteral("a component named %1 already exists.").arg(inner.name));
            TComponent* made = innerClass->create();
            form_.InsertComponent(made); // owned before anything else can fail
            made->Name = inner.name;
            // A component that is not a control gets no parent and is only owned by the form.
            if (auto* control = dynamic_cast<TControl*>(made))
                control->Parent = parent;
            try {
                // A false result is ignored: an object may stand in the description without a
                // field in the class. The opposite case, a field without an object, is found by
                // CheckAllBound.
                bindings_.BindField(inner.name, made, inner.className);
            } catch (const EReadError& error) {
                // BindField knows no line, so it is added here. The nested build stays outside the
                // try, which keeps its errors from getting a second line prefix.
                fail(inner.line, error.Message);
            }
            build(inner, *made, *innerClass);
        }
    }

    TForm& form_;
    String source_;
    const FormBindings& bindings_;
    const ComponentClasses& classes_;
};

} // namespace

void ReadForm(TForm& form, const QByteArray& text, const String& source, const FormBindings& bindings)
{
    // Parsing is finished before the form is touched, so a syntax error leaves the form unchanged.
    const FormObject root = ParseFormDescription(text, source);
    Reader(form, source, bindings).Read(root);
}

namespace {

// A description built into the program, parsed the first time a form is made
// from it: prism-batch each makes a window for every picture.
const FormObject& ParsedResource(const String& resourceName, const String& source)
{
    static QMutex mutex;
    static std::map<String, FormObject> parsed;
    // Held while the resource is read and parsed too, so two threads cannot parse the same
    // description twice.
    const QMutexLocker lock(&mutex);
    const auto found = parsed.find(resourceName);
    if (found != parsed.end())
        return found->second;
    QFile resource(QStringLiteral(":/") + resourceName);
    if (!resource.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("The form description %1 is missing from the program.").arg(resourceName));
    // If parsing throws, nothing is stored and the next call tries again. The returned reference
    // stays valid after the lock is released, since map entries do not move and none is erased.
    return parsed.emplace(resourceName, ParseFormDescription(resource.readAll(), source)).first->second;
}

} // namespace

void ReadFormResource(TForm& form, const String& resourceName, const FormBindings& bindings)
{
    const String source = QStringLiteral("Form description %1").arg(resourceName);
    Reader(form, source, bindings).Read(ParsedResource(resourceName, source));
}
