#pragma once

#include <QLabel>
#include <functional>

class QMouseEvent;

namespace zarnovik {

// The picture; a click on it runs OnClick.
class TImage : public QLabel {
public:
    explicit TImage(QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace zarnovik
