// The offscreen application every test of the framework runs in.
#pragma once

// Sets QT_QPA_PLATFORM=offscreen and makes the application object once.
void UiTestStart();
// Handles pending events (posted messages, deferred deletions) a few times over.
void UiPump(int rounds = 3);
