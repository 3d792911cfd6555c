#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zarnovik {

// The modal boxes of the window, and the handler guard that stands in for the
// toolkit's default error handling. Each box goes through a replaceable sink so
// that tests can observe what would be shown without a display.
using TMessageSink = std::function<void(const QString& text)>;

// A modal box with the text and an OK button, centred over the active window.
void ShowMessage(const QString& text);
// The error box: the message of an error that left an event handler.
void ShowErrorBox(const QString& text);

// Install a sink in place of the real box; an empty sink restores the real box.
// Each returns the sink that was installed before.
TMessageSink SetMessageSink(TMessageSink sink);
TMessageSink SetErrorSink(TMessageSink sink);

// Runs an event handler. An exception that leaves it is shown in the error box
// and goes no further, so the window keeps working; this is the only place
// where the errors of an operation are caught.
void RunHandler(const std::function<void()>& handler) noexcept;

// Shows the busy pointer for its lifetime, also when an operation throws.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace zarnovik
