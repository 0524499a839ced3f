#pragma once

class QMessageBox;

namespace talvenor {

// The program's message boxes carry its own icon, as a desktop application's alerts do, instead
// of the toolkit's stock question or exclamation mark; without an application icon they carry
// none.
void showProgramIcon(QMessageBox &box);

} // namespace talvenor
