/*
 * Gives widgets an accessible role by storing it as a dynamic property, which a Qt accessibility
 * factory reads back when it builds the widget's interface.
 */
#include "overlay/CapsuleAccessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace talvenor {

namespace {

constexpr auto kRoleProperty = "talvenorCapsuleAccessibleRole";

QAccessibleInterface *capsuleAccessibleElement(const QString &, QObject *object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void capsuleAccessibility::setRole(QWidget &widget, QAccessible::Role role)
{
    // The static initialiser runs once, so the factory is installed a single time however many
    // widgets get a role.
    static const bool isInstalled = [] {
        QAccessible::installFactory(&capsuleAccessibleElement);
        return true;
    }();
    Q_UNUSED(isInstalled);
    widget.setProperty(kRoleProperty, int(role));
}

} // namespace talvenor
