#pragma once

#include <QLabel>
#include <QString>

namespace zarnovik {

// A caption in the window. It grows to its text where the font in use is wider
// than the one the window was laid out with, so that no caption is cut off; it
// never shrinks below its designed size.
class TLabel : public QLabel {
public:
    TLabel(const QString& caption, QWidget* parent);
    void AutoSize();
};

}  // namespace zarnovik
