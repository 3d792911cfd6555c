#pragma once

class QLineEdit;

namespace zarnovik {

// Makes the edit a password field: typed characters are masked, a "show
// password" toggle inside the field unmasks them, and a key pressed with Alt
// or Meta never types into it (such a key is meant as a shortcut).
void MakePasswordField(QLineEdit* edit);

}  // namespace zarnovik
