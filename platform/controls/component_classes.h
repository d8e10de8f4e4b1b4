// SPDX-License-Identifier: MIT
#pragma once
// The classes a form description can name: how each is made and how each of its
// properties is set from a description's value. A new control becomes usable in
// descriptions by registering its class, usually inheriting TControl's properties:
//
//     classes.Register({QStringLiteral("TGauge"), [] { return static_cast<TComponent*>(new TGauge); },
//                       {{QStringLiteral("level"), [](TComponent& c, const FormValue& v) {
//                           dynamic_cast<TGauge&>(c).Level = v.AsInteger(); }}},
//                       classes.Find(QStringLiteral("TControl"))});

#include "platform/controls/component.h"
#include "platform/controls/form_value.h"

#include <functional>
#include <map>
#include <memory>

// Sets one property of a component from its value; raises EReadError when the
// value does not fit.
using PropertySetter = std::function<void(TComponent& component, const FormValue& value)>;

struct ComponentClass {
    String name;
    // Makes a new component of the class, owned by nobody; null for classes that
    // are only inherited from (TControl) or only ever the form itself (TForm).
    std::function<TComponent*()> create;
    // By lower-case name, dotted for parts (font.height).
    std::map<String, PropertySetter> properties;
    const ComponentClass* inherits = nullptr;

    // The setter for the property, from this class or the classes it inherits.
    const PropertySetter* FindProperty(const String& name) const;
};

class ComponentClasses {
public:
    // Registers the class and returns it. A later class of the same name replaces
    // it in place: a registered class stays at its address for the registry's
    // life, so other classes may inherit from it.
    ComponentClass& Register(ComponentClass componentClass);
    // The class of that name, compared without regard to case; null if none.
    const ComponentClass* Find(const String& name) const;

private:
    std::map<String, std::unique_ptr<ComponentClass>> classes_; // by lower-case name
};
