// What assistive technology reads of the help window: a frame that holds
// the help as a document, whose text is read a line at a time as the
// caret moves (headings, paragraphs, list items and table cells are lines
// of their own; Tab selects the links), with named scroll bars.
#ifndef VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_HELP_H
#define VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_HELP_H

#include <QAccessibleEvent>
#include <QAccessibleInterface>
#include <QObject>

namespace host::a11y {

// The interface for the help window or its document; null for any other object.
QAccessibleInterface* HelpInterfaceFor(QObject* object);

// Tells an event to whoever listens (the desktop's bridge, a test); nothing
// when no one does. In accessibility.cpp.
void TellEvent(QAccessibleEvent& e);

}  // namespace host::a11y

#endif
