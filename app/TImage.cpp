/*
 * Centres the label's content and runs OnClick when the left button is released inside it;
 * releasing outside does nothing.
 */
#include "TImage.h"

#include <QMouseEvent>

namespace zarnovik {

TImage::TImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
        OnClick();
    }
}

}  // namespace zarnovik
