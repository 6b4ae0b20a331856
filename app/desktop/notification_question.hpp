// A yes-or-no question asked with a desktop notification that carries Allow and Don't Allow
// buttons (org.freedesktop.Notifications on the session bus), for desktops whose notification
// server offers actions, as GNOME's and KDE's do. The notification stands where a dialog would
// interrupt: it asks without taking the keyboard from what the person was doing.
#pragma once

#include <optional>
#include <string>

namespace vantle::app {

// Shows `question` with the two buttons and waits up to `seconds` for a click. True for Allow,
// false for Don't Allow, for a notification closed without a click, or for no click in time (the
// notification is then taken back): no answer is not a yes. None when there is no session bus,
// no notification server, or one that shows no buttons, so that another way may ask.
std::optional<bool> askByNotification(const std::string& question, double seconds);

}  // namespace vantle::app
