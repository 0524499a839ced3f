#pragma once

#include "platform/AccessibleElement.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiText AtspiText;

namespace talvenor {

// An AT-SPI2 accessible. Offsets on the bus are UTF-16 code units for Qt applications and
// code points for the others (GTK), whose inserted lengths count UTF-8 bytes; this class
// converts at its edge. Main thread only.
class AtspiAccessibleElement final : public AccessibleElement {
public:
    // Takes over one reference of `accessible`.
    static AccessibleElementPtr adopt(AtspiAccessible *accessible);
    ~AtspiAccessibleElement() override;

    AtspiAccessible *handle() const { return m_accessible; }

    AccessibleRead<AccessibleRole> role() const override;
    AccessibleSubrole subrole() const override;
    QString roleDescription() const override;
    AccessibleRead<bool> isEnabled() const override;
    AccessibleRead<qint64> processId() const override;
    std::optional<QString> name() const override;
    AccessibleRead<AccessibleElementPtr> parent() const override;
    AccessibleRead<AccessibleElementPtr> window() const override;
    AccessibleElementPtr focusedDescendant() const override;
    // The focused element under this one; kCannotComplete when nothing was found and a call on
    // the way got no answer (a busy application), kNoValue when there is none.
    AccessibleRead<AccessibleElementPtr> readFocusedDescendant() const;
    AccessibleRead<bool> hasKeyboardFocus() const override;
    bool hasTextRangeAttributes() const override;
    bool isValueSettable() const override;
    bool isSelectedTextSettable() const override;
    std::optional<QStringList> domClassList() const override;
    AccessibleRead<QString> value() const override;
    AccessibleRead<qint64> valueLength() const override;
    AccessibleRead<TextRange> selectedTextRange() const override;
    int setSelectedTextRange(TextRange range) override;
    int setSelectedText(const QString &text) override;
    AccessibleRead<QRectF> frame() const override;
    int grabFocus() override;
    bool isSameElement(const AccessibleElement &other) const override;

private:
    explicit AtspiAccessibleElement(AtspiAccessible *accessible);
    // Whether the toolkit counts offsets in UTF-16 units (Qt) or code points; none when unknown.
    std::optional<bool> countsUtf16Units() const;
    // A new reference to the element's text interface, or null. An element's interfaces never
    // change, but libatspi asks for them again (a bus call) after each clearing of its cache.
    AtspiText *textInterface() const;
    bool isSecure() const;
    // What the text interface counts, in the toolkit's units; the interface missing is an error.
    AccessibleRead<qint64> characterCount(AtspiText *text) const;
    AccessibleRead<QString> rawValue() const;
    // kInvalidElement when the element is gone, else kAttributeUnsupported.
    int missingInterfaceError() const;
    // Turns offsets in UTF-16 units into those the toolkit counts in (code points for GTK);
    // an error code when the toolkit or the text cannot be read.
    int toToolkitOffsets(qint64 &start, qint64 &end, bool &countsCodePoints) const;

    AtspiAccessible *m_accessible;
    mutable std::optional<bool> m_countsUtf16Units;
    mutable bool m_hasTextInterface = false;
};

} // namespace talvenor
