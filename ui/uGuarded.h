#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace tessaro {

// The text shown for an escaping error that carries no message of its own.
[[nodiscard]] QString UnexpectedErrorText();

// Runs a handler so that no exception leaves it: one escaping error goes to
// report with its message instead, for the error box. Qt's event loop must
// never see an exception; it would end exec() and the program with it.
template <class THandler, class TReport>
void RunGuarded(THandler&& handler, TReport&& report)
{
    try {
        std::forward<THandler>(handler)();
    } catch (const std::exception& error) {
        std::forward<TReport>(report)(QString::fromUtf8(error.what()));
    } catch (...) {
        std::forward<TReport>(report)(UnexpectedErrorText());
    }
}

// Shows text in the standard error box over the window of widget, once the
// event being handled is done: a paint or a mouse grab is no place for a modal
// box. The same text is not shown twice at a time, so an error that every
// paint raises again does not stack up boxes while one is open.
void ShowErrorBoxLater(QWidget* widget, const QString& text);

// RunGuarded for a handler of widget, with the error box over its window.
template <class THandler>
void RunGuardedIn(QWidget* widget, THandler&& handler)
{
    RunGuarded(std::forward<THandler>(handler), [widget](const QString& text) { ShowErrorBoxLater(widget, text); });
}

} // namespace tessaro
