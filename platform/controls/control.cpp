// SPDX-License-Identifier: MIT
#include "platform/controls/control.h"

#include "platform/graphics/exceptions.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cmath>

QColor ColorToQColor(TColor color)
{
    if (color & clSystemColor) {
        const QPalette palette = QGuiApplication::palette();
        switch (color) {
        case clWindowText:
            return palette.color(QPalette::WindowText);
        case clBtnFace:
            return palette.color(QPalette::Button);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

namespace {

// Whether the family is installed. Asked afresh, fontconfig resolves the name
// on every call, a millisecond and more each time a window is built (a worker
// of prism-batch each builds one a picture). The fonts installed do not change
// while Prism runs, and it adds none of its own.
bool FamilyInstalled(const QString& family)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QMutexLocker lock(&mutex);
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    const bool installed = QFontDatabase::hasFamily(family);
    known.insert(family, installed);
    return installed;
}

} // namespace

QFont TFont::ToQFont() const
{
    QFont font;
    // The old Windows family is on few desktops; its stand-in is the desktop's
    // own sans-serif face, which reads the same at the same pixel height.
    if (!name_.isEmpty() && FamilyInstalled(name_))
        font.setFamily(name_);
    else
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
    if (height_ < 0) {
        font.setPixelSize(-height_);
    } else if (height_ > 0) {
        // A cell height includes the leading above the characters.
        QFont probe(font);
        probe.setPixelSize(100);
        const qreal cell = QFontMetricsF(probe).height();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(height_ * 100 / cell))));
    }
    font.setBold(style_ & fsBold);
    font.setItalic(style_ & fsItalic);
    font.setUnderline(style_ & fsUnderline);
    font.setStrikeOut(style_ & fsStrikeOut);
    return font;
}

TControl::TControl(QWidget* widget) : TComponent(nullptr), widget_(widget) {}

TControl::~TControl() = default;

int TControl::GetLeft() const
{
    return widget_->x();
}

void TControl::SetLeft(int left)
{
    widget_->move(left, widget_->y());
}

int TControl::GetTop() const
{
    return widget_->y();
}

void TControl::SetTop(int top)
{
    widget_->move(widget_->x(), top);
}

int TControl::GetWidth() const
{
    return widget_->width();
}

void TControl::SetWidth(int width)
{
    widget_->resize(width, widget_->height());
}

int TControl::GetHeight() const
{
    return widget_->height();
}

void TControl::SetHeight(int height)
{
    widget_->resize(widget_->width(), height);
}

void TControl::SetTabOrder(int tabOrder)
{
    tabOrder_ = tabOrder;
    if (TControl* parent = GetParent())
        parent->ArrangeTabOrder();
}

bool TControl::GetVisible() const
{
    return visible_;
}

void TControl::SetVisible(bool visible)
{
    visible_ = visible;
    // A window is shown by the application; a control goes with its window.
    if (!widget_->isWindow())
        widget_->setVisible(visible);
}

bool TControl::GetEnabled() const
{
    return widget_->isEnabled();
}

void TControl::SetEnabled(bool enabled)
{
    widget_->setEnabled(enabled);
}

void TControl::SetHint(const String& hint)
{
    hint_ = hint;
    applyHint();
}

void TControl::SetShowHint(bool showHint)
{
    showHint_ = showHint;
    applyHint();
}

void TControl::applyHint()
{
    widget_->setToolTip(showHint_ ? hint_ : String());
}

String TControl::GetAccessibleName() const
{
    return widget_->accessibleName();
}

void TControl::SetAccessibleName(const String& name)
{
    widget_->setAccessibleName(name);
}

String TControl::GetAccessibleDescription() const
{
    return widget_->accessibleDescription();
}

void TControl::SetAccessibleDescription(const String& description)
{
    widget_->setAccessibleDescription(description);
}

void TControl::SetShortCut(const String& shortCut)
{
    const QKeySequence keys = QKeySequence::fromString(shortCut, QKeySequence::PortableText);
    bool named = keys.isEmpty() == shortCut.trimmed().isEmpty();
    for (int i = 0; i < keys.count(); ++i)
        named = named && keys[i].key() != Qt::Key_unknown;
    if (!named)
        throw EInvalidOperation(QStringLiteral("\"%1\" is not a key combination.").arg(shortCut));
    shortCut_ = shortCut;
    delete shortcut_;
    shortcut_ = nullptr;
    if (keys.isEmpty())
        return;
    shortcut_ = new QShortcut(keys, widget_);
    shortcut_->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut_, &QShortcut::activated, widget_, [widget = widget_] {
        // A button's click() does nothing while it is disabled, and its click
        // reaches the handler the way a mouse click does.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->click();
        else
            widget->setFocus(Qt::ShortcutFocusReason);
    });
}

TControl* TControl::GetParent() const
{
    return parent_;
}

void TControl::SetParent(TControl* parent)
{
    const QRect geometry = widget_->geometry();
    parent_ = parent;
    widget_->setParent(parent ? parent->ClientWidget() : nullptr);
    widget_->setGeometry(geometry);
    // Qt hides a widget that changes parent.
    if (parent && visible_)
        widget_->show();
    if (!parent)
        return;
    if (tabOrder_ < 0 && (widget_->focusPolicy() & Qt::TabFocus)) {
        int taken = 0;
        for (QObject* child : parent->ClientWidget()->children())
            if (auto* sibling = dynamic_cast<TControl*>(child); sibling && sibling != this && sibling->tabOrder_ >= 0)
                ++taken;
        tabOrder_ = taken;
    }
    parent->ArrangeTabOrder();
}

void TControl::SetName(const String& name)
{
    TComponent::SetName(name);
    widget_->setObjectName(name);
}

void TControl::ArrangeTabOrder()
{
    std::vector<TControl*> round;
    for (QObject* child : ClientWidget()->children())
        if (auto* control = dynamic_cast<TControl*>(child); control && control->tabOrder_ >= 0)
            round.push_back(control);
    // Equal places keep the order the controls were put on the parent.
    std::stable_sort(round.begin(), round.end(),
                     [](const TControl* a, const TControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (std::size_t i = 1; i < round.size(); ++i)
        QWidget::setTabOrder(round[i - 1]->widget_, round[i]->widget_);
}
