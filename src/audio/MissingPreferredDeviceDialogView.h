#pragma once

#include "audio/MissingDeviceDialogHost.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace talvenor {

class MissingPreferredDeviceDialogModel;

// The dialog's content: icon, title, subtitle, the picker (or the success line), the
// reminder checkbox and the OK button, kept in step with one model.
class MissingPreferredDeviceDialogView : public QWidget {
    Q_OBJECT
public:
    explicit MissingPreferredDeviceDialogView(MissingPreferredDeviceDialogModel &model, QWidget *parent = nullptr);

    QComboBox *picker() const { return m_picker; }
    QCheckBox *suppressCheckBox() const { return m_suppress; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *successLabel() const { return m_success; }
    QWidget *successRow() const { return m_successRow; }

private:
    void syncDevices();
    void syncSuccess();

    MissingPreferredDeviceDialogModel &m_model;
    QComboBox *m_picker = nullptr;
    QWidget *m_successRow = nullptr;
    QLabel *m_successSymbol = nullptr;
    QLabel *m_success = nullptr;
    QCheckBox *m_suppress = nullptr;
    QPushButton *m_ok = nullptr;
};

// The floating window that shows the view: a 360 by 336 content (taller only where its texts
// wrap to more lines than that holds), on top of other
// windows, without a title bar or its buttons, moved by its background; the window system
// can neither close nor minimise it (the dialog is closed by its own rules).
class MissingPreferredDeviceDialogWindow final : public MissingDeviceDialogHost {
    Q_OBJECT
public:
    ~MissingPreferredDeviceDialogWindow() override;
    void present(MissingPreferredDeviceDialogModel &model) override;
    void dismiss() override;
    QWidget *window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
};

} // namespace talvenor
