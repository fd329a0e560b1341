// Whether this process is the installed program or another build of it (a test, a development
// run): the installed one reads its helper, its catalogues and its locale from where they are
// installed, any other from its build tree, so a test never runs what a package put there.
#pragma once

namespace kelvari {

// The running program is the installed one (/proc/self/exe is that file).
bool running_installed();

}  // namespace kelvari
