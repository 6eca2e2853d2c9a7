// Pointers this process handed to a message queue. A message that carries a pointer is acted on only when
// the pointer is one of these, so that a message forged by another process is dropped unread.
#pragma once

// Records `p` as queued by this process.
void RegisterLiveRequest(const void* p);
// TRUE, and `p` is no longer live, when this process queued it; FALSE for anything else.
bool TakeLiveRequest(const void* p);
