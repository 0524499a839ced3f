#include "insertion/EditableElementClassifier.h"

#include <array>

namespace talvenor::editableElementClassifier {

namespace {

constexpr std::array kContainerRoles{
    AccessibleRole::webArea, AccessibleRole::scrollArea, AccessibleRole::group,  AccessibleRole::list,
    AccessibleRole::table,   AccessibleRole::outline,    AccessibleRole::staticText, AccessibleRole::image,
    AccessibleRole::button,  AccessibleRole::link,       AccessibleRole::heading, AccessibleRole::cell,
    AccessibleRole::menuButton, AccessibleRole::menu,    AccessibleRole::menuItem,
};

// Web code and rich-text editors that expose themselves only through their CSS class.
constexpr std::array kEditorClassTexts{
    "monaco-editor", "codemirror", "ace_editor", "prosemirror", "ql-editor", "trix-editor", "cm-editor", "ce-editor",
};

constexpr int kAncestorLimit = 8;

bool isContainerRole(AccessibleRole role)
{
    for (AccessibleRole container : kContainerRoles) {
        if (container == role)
            return true;
    }
    return false;
}

bool hasEditorClass(const AccessibleElement &element)
{
    const std::optional<QStringList> classes = element.domClassList();
    if (!classes)
        return false;
    for (const QString &cssClass : *classes) {
        const QString lowered = cssClass.toLower();
        for (const char *editorClass : kEditorClassTexts) {
            if (lowered.contains(QLatin1String(editorClass)))
                return true;
        }
    }
    return false;
}

} // namespace

bool classifyEditableElement(const AccessibleElement &element, AccessibleRole role, AccessibleSubrole subrole)
{
    if (subrole == AccessibleSubrole::secureTextField)
        return false;
    if (role == AccessibleRole::textField || role == AccessibleRole::textArea || role == AccessibleRole::comboBox
        || role == AccessibleRole::searchField)
        return true;
    if (subrole == AccessibleSubrole::searchField)
        return true;
    if (!isContainerRole(role) && element.hasTextRangeAttributes())
        return true;
    if (role == AccessibleRole::webArea && element.isValueSettable())
        return true;
    if (role == AccessibleRole::staticText)
        return false;
    if (hasEditorClass(element))
        return true;
    const QString description = element.roleDescription().toLower();
    if (description.contains(QLatin1String("editing")) || description.contains(QLatin1String("text entry")))
        return true;
    return element.isSelectedTextSettable();
}

AccessibleElementPtr findEditableAncestor(const AccessibleElement &element)
{
    AccessibleElementPtr current;
    for (int step = 0; step < kAncestorLimit; ++step) {
        const AccessibleRead<AccessibleElementPtr> parent = (current ? *current : element).parent();
        if (!parent.value || !*parent.value)
            return nullptr;
        current = *parent.value;
        const AccessibleRole role = current->role().value.value_or(AccessibleRole::other);
        const AccessibleSubrole subrole = current->subrole();
        if (role == AccessibleRole::application || role == AccessibleRole::window)
            return nullptr;
        if (role == AccessibleRole::webArea)
            return classifyEditableElement(*current, role, subrole) ? current : nullptr;
        if (classifyEditableElement(*current, role, subrole))
            return current;
    }
    return nullptr;
}

} // namespace talvenor::editableElementClassifier
