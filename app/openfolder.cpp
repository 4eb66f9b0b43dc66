/*
 * Opens a local folder in the desktop's file manager through a file URL.
 */
#include "app/openfolder.h"

#include <QDesktopServices>

QUrl folderUrl(const QString &folder)
{
    return QUrl::fromLocalFile(folder);
}

bool openFolderInFileManager(const QString &folder)
{
    return QDesktopServices::openUrl(folderUrl(folder));
}
