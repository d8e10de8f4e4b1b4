// SPDX-License-Identifier: MIT
#include "platform/controls/accessible_image.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

class ImageInterface : public QAccessibleWidget {
public:
    ImageInterface(QWidget* widget, const AccessibleImage* image)
        : QAccessibleWidget(widget, QAccessible::Graphic), image_(image)
    {}

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Description)
            return own;
        const String readout = image_->CurrentReadout();
        if (readout.isEmpty())
            return own;
        // The value first, as a screen reader hears it, then what the picture is.
        return own.isEmpty() ? readout : readout + QStringLiteral(". ") + own;
    }

private:
    const AccessibleImage* image_;
};

QAccessibleInterface* imageFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked while a widget is built or torn down, its dynamic type is a base.
    auto* image = dynamic_cast<const AccessibleImage*>(object);
    if (!widget || !image)
        return nullptr;
    return new ImageInterface(widget, image);
}

} // namespace

AccessibleImage::~AccessibleImage() = default;

void AccessibleImage::Register()
{
    static const bool registered = (QAccessible::installFactory(&imageFactory), true);
    (void)registered;
}

void AccessibleImage::ReadoutChanged(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}
