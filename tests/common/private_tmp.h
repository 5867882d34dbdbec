// Every test process that runs filter code gets a /tmp of its own, so that
// the filter's fixed debug log and its job files never meet those of a print
// job, of another test or of a second test run on the same machine.
#pragma once

#include <string>
#include <vector>

namespace kyv {
namespace test {

// Moves this process (and every child it starts later) into a mount
// namespace whose /tmp is an empty tmpfs that vanishes with the last process
// using it. Directories in `keep` that lie under the machine's /tmp (a build
// or a checkout there) stay reachable at the same paths. Must run while the
// process has a single thread: without root it needs a user namespace.
// False, with the process's /tmp unchanged, when the system does not permit
// it; `why` then says which step failed.
bool EnterPrivateTmp(const std::vector<std::string>& keep, std::string* why);

// EnterPrivateTmp for the build that compiled the tests (its source and
// build trees are kept). Where that is not permitted, waits instead for a
// lock that every test process of every build on the machine shares, and
// holds it until exit: the tests then run one at a time, as before. With
// KYV_TEST_SHARED_TMP set (to read a test's job log afterwards), the lock is
// taken without trying.
void IsolateTmp();

}  // namespace test
}  // namespace kyv
