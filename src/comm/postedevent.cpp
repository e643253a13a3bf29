/*
 * Tells ThreadSanitizer about events posted between threads. Posting releases the event's address,
 * and taking it over or destroying it acquires that address, so work on either side is ordered.
 * Without the sanitizer these calls do nothing.
 */
#include "postedevent.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#define SERVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SERVO_THREAD_SANITIZER 1
#endif
#endif

namespace {

#ifdef SERVO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void HandOver(QEvent* e) { __tsan_release(e); }
void TakeOver(QEvent* e) { __tsan_acquire(e); }
#else
void HandOver(QEvent*) {}
void TakeOver(QEvent*) {}
#endif

}  // namespace

TPostedEvent::~TPostedEvent() { TakeOver(this); }

void PostAcrossThreads(QObject* receiver, TPostedEvent* e) {
  HandOver(e);
  QCoreApplication::postEvent(receiver, e);
}

void TakeOverPosted(QEvent* e) { TakeOver(e); }
