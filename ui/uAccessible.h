#pragma once

#include <QAccessible>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace tessaro {

// Keeps the text of every masking edit (a password field) off the
// accessibility bus: Qt sends an edit's text changes with the text itself,
// whatever the edit shows, to every program in the session that listens. An
// edit that shows its characters sends them as before. Once per program; later
// calls do nothing.
void KeepMaskedTextsOffTheBus();

// What a screen reader takes widget for, where Qt's guess from its class is
// wrong: a plain QWidget window is read as a filler, a QFrame panel as a frame
// (a window of its own, to a screen reader).
void GiveRole(QWidget& widget, QAccessible::Role role);

// A picture with a meaning of its own (a logo): read as a graphic of that name.
void NamePicture(QWidget& picture, const QString& name);

// Has a screen reader read window's children in the order given (reading
// order), then the rest in their stacking order, which stays as it is.
void ReadInOrder(QWidget& window, const QList<QWidget*>& order);

// Makes control a link for a screen reader: the link role, address as its
// name, and a press action that runs activate, as a click does.
void MakeLink(QWidget& control, const QString& address, std::function<void()> activate);

} // namespace tessaro
