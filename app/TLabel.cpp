/*
 * Enlarges the label to fit its text in the current font, keeping any dimension that is already
 * larger.
 */
#include "TLabel.h"

#include <QFontMetrics>
#include <algorithm>

namespace zarnovik {

TLabel::TLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

void TLabel::AutoSize() {
    const QFontMetrics metrics(font());
    resize(std::max(width(), metrics.horizontalAdvance(text()) + 1), std::max(height(), metrics.height()));
}

}  // namespace zarnovik
