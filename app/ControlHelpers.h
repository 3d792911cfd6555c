#pragma once

class QColor;
class QLineEdit;
class QWidget;

namespace zarnovik {

// Geometry as the handlers read and write it: one coordinate at a time.
void SetLeft(QWidget* control, int left);
void SetTop(QWidget* control, int top);
void SetWidth(QWidget* control, int width);
void SetHeight(QWidget* control, int height);

void SetColor(QLineEdit* edit, const QColor& color);
QColor Color(const QLineEdit* edit);

}  // namespace zarnovik
