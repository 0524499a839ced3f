/*
 * Stands in for the tray icon where no desktop is needed: it records the symbol and tooltip it is
 * given, counts menus instead of showing them, and answers key and frame queries from fields that
 * a test sets before it emits a click or opens the menu.
 */
#pragma once

#include "app/StatusItem.h"

#include <QMenu>

namespace talvenor::testing {

// The tray double: remembers what the controller asked it to show.
class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    QString symbol;
    QString toolTip;
    int menusShown = 0;
    QStringList symbolHistory;
    bool revealKeyHeld = false;
    bool controlHeld = false;
    std::optional<QRect> frame;

    void setSymbol(const QString &symbolName) override
    {
        symbol = symbolName;
        symbolHistory.append(symbolName);
    }
    void setToolTip(const QString &text) override { toolTip = text; }
    void popUpMenu(QMenu &) override { ++menusShown; }
    std::optional<QRect> screenFrame() const override { return frame; }
    bool isRevealKeyHeld() const override { return revealKeyHeld; }
    bool isControlKeyHeld() const override { return controlHeld; }
};

} // namespace talvenor::testing
