// The application: start-up of the window layer, the message loop, the
// event dispatcher and the hourglass.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <exception>
#include <functional>

#include "text/Text.h"

namespace ui {

class Form;

// Common controls, OLE (single-threaded, for the shell dialogs and pictures)
// and the rich-edit library. Call once before the first form is made.
void InitializeApplication();
// Shows the main form and runs the message loop until the program is asked
// to end. Returns the exit code.
int RunApplication(Form& MainForm);
Form* MainForm();
// Asks the program to end: the message loop stops once the running handler
// has returned.
void Terminate();
bool Terminated();
// Lets pending window messages be processed, then returns.
void ProcessMessages();
// The same for a loop that looks in after every small piece of work: does
// it only when the last look is at least MinGapMs ago, because every look
// into the queue is a trip through the system (under Wine, a round trip to
// its server). A click waits at most that long.
void ProcessMessagesNowAndThen(unsigned MinGapMs = 15);

// The event dispatcher: runs Handler; an AppError or std::exception that
// escapes shows its message in the "Fehler" box and the program goes on.
void RunSafely(const std::function<void()>& Handler);

// Runs a program's whole body (its start, its window and its run) and
// returns its exit code. Whatever the body lets through ends here, never in
// std::terminate: a German error box (a log line when boxes are suppressed)
// "<Program> wurde wegen eines Fehlers beendet:" with what failed and what
// became of the machine, and the exit code EscapedErrorCode() gives.
// Program names the program in the box, e.g. u"Das Setup".
int RunProgramGuarded(const Text& Program, const std::function<int()>& Body);
// The message of an error as the "Fehler" box shows it.
Text ExceptionText(const std::exception& E);

// Switches the mouse pointer to the hourglass for the life of the object.
class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;

 private:
  HCURSOR previous_;
};

namespace detail {
// A form that is being destroyed stops being the main form.
void ForgetMainForm(const Form& Destroyed);
}  // namespace detail

}  // namespace ui
