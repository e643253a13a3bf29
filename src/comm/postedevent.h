// Events that a worker thread posts to an object on the user-interface
// thread. Qt's event queue hands them over under its own locks, which a
// ThreadSanitizer build cannot see (Qt itself is not instrumented); these
// events declare the handover to it, so that an event written by the worker
// and read and freed on the user-interface thread is not taken for a race.
// Elsewhere the declarations cost nothing.
#pragma once

#include <QEvent>

class QObject;

// Taken over when it is delivered, and also when it is dropped undelivered.
class TPostedEvent : public QEvent {
 public:
  explicit TPostedEvent(QEvent::Type type) : QEvent(type) {}
  ~TPostedEvent() override;
};

// Posts the event to the receiver's thread; the queue owns it afterwards.
void PostAcrossThreads(QObject* receiver, TPostedEvent* e);

// Called by the receiver as it handles an event, before reading it.
void TakeOverPosted(QEvent* e);
