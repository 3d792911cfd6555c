/*
 * Changes one coordinate or one side of a widget while passing the other back unchanged, and reads
 * or sets the background colour of a line edit through the Base role of its palette.
 */
#include "ControlHelpers.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace zarnovik {

void SetLeft(QWidget* control, int left) {
    control->move(left, control->y());
}
void SetTop(QWidget* control, int top) {
    control->move(control->x(), top);
}
void SetWidth(QWidget* control, int width) {
    control->resize(width, control->height());
}
void SetHeight(QWidget* control, int height) {
    control->resize(control->width(), height);
}

void SetColor(QLineEdit* edit, const QColor& color) {
    // palette() gives a read-only reference, so the change is made on a copy and handed back with
    // setPalette.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
}

QColor Color(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Base);
}

}  // namespace zarnovik
