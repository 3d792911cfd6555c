/*
 * Turns a plain line edit into a password field by attaching two helpers to it. An event filter
 * takes shortcut key presses away before the edit can type them, and a checkable action at the
 * trailing end switches the echo mode, changing its own icon and caption to match. Both helpers
 * are children of the edit and are destroyed with it.
 */
#include "PasswordField.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zarnovik {

namespace {

// An open eye, struck through while the password is shown (a click hides it again).
QIcon EyeIcon(const QColor& colour, bool struck) {
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.5));
    // Each lid is a quadratic curve that only approaches its control point: the upper one, pulled
    // towards y 0, peaks at y 4, and the lower one reaches y 12.
    QPainterPath lids;
    lids.moveTo(1, 8);
    lids.quadTo(8, 0, 15, 8);
    lids.quadTo(8, 16, 1, 8);
    painter.drawPath(lids);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    if (struck) {
        painter.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
    return QIcon(pixmap);
}

// Returning true ends the key press here, before the edit sees it. Alt+A with its text is
// swallowed, Ctrl+Alt+A passes, and keys without text, such as Alt+Left, pass too.
class TShortcutKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            // Ctrl with Alt is AltGr on some systems, which types ordinary characters.
            const bool shortcut = (mods & Qt::MetaModifier) || ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier));
            if (shortcut && !key->text().isEmpty()) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void MakePasswordField(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->installEventFilter(new TShortcutKeyFilter(edit));

    const QColor colour = edit->palette().color(QPalette::Text);
    auto* toggle = new QAction(EyeIcon(colour, false), QStringLiteral("Show password"), edit);
    toggle->setObjectName(QStringLiteral("ShowPasswordAction"));
    toggle->setCheckable(true);
    QObject::connect(toggle, &QAction::toggled, edit, [edit, toggle, colour](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(EyeIcon(colour, shown));
        toggle->setText(shown ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
    });
    edit->addAction(toggle, QLineEdit::TrailingPosition);
}

}  // namespace zarnovik
