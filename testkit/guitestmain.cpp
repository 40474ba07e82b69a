/*
 * Points XDG_RUNTIME_DIR at a fresh temporary folder set to owner-only access.
 */
#include "guitestmain.h"

#include <QFile>

PrivateRuntimeDir::PrivateRuntimeDir()
{
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}
