#pragma once

#include <QString>
#include <QUrl>

// The URL under which the desktop is asked to show a local folder. The path is
// carried as it is: spaces and other characters need no quoting in a URL.
QUrl folderUrl(const QString &folder);

// Shows folder in the desktop's file manager. Hands the folder to the desktop
// as a file URL rather than building a command line, so the path is never read
// by a shell. Returns false when the desktop could not open it.
bool openFolderInFileManager(const QString &folder);
