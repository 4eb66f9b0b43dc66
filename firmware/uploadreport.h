#pragma once

// What the program says when the upload worker has ended, by its result. The
// window and the command-line tool report from this one table. The texts are
// marked for translation in the "Configurator" context.
struct UploadReport
{
    int result;
    const char *status; // the update tab's status line
    const char *message; // the message list
    const char *boxTitle;
    const char *boxText;
};

// The report of a failed upload, or null for a completed or cancelled one.
const UploadReport *uploadFailureReport(int result);

// "Update complete!" for a completed upload, "Update canceled!" for a cancelled
// one, null for a failure.
const char *uploadEndText(int result);

// What the user must do while the handshake waits for a unit that was not
// rebooted by command: it starts its bootloader only when switched on, so a
// running unit is switched off first.
const char *powerOnText(bool unitRunning);
