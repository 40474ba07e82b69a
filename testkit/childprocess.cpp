#include "childprocess.h"

#include <csignal>

#include <sys/prctl.h>

void ChildProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the request leaves no one to send the signal: end now.
    if (::getppid() != m_parent)
        ::_exit(127);
}
