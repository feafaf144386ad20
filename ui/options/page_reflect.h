// Notification reflection of the option pages: a child's notification to its page goes back
// to the child as the message number plus 0x2000, so that controls such as the colour picker
// and the colour/width list draw and act on their own.
#pragma once
#include "ui/fw/fw_window.h"

// TRUE when the message came from a child that was found; result is then the child's answer.
BOOL ReflectNotifications(HWND page, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
