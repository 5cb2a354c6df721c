// other_account.h - what another account of the machine does, run by a test as that account: a
// child process that becomes a named user (its group, no others) before it acts, as a hostile
// local user would be: nobody for any other account, www-data for the web server's user. A rule
// that names users is tested as each of them. Header-only, so that the emulated appliance's own
// tests use it too.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct Account {
    uid_t uid;
    gid_t gid;
};

// The user name, where this process may become it (it runs as root) and it is not root. False
// otherwise: a test then skips, naming that prerequisite (SKIP_WITHOUT_ACCOUNT).
inline bool NamedAccount(const char *name, Account *account)
{
    if (geteuid() != 0)
        return false;
    const struct passwd *user = getpwnam(name);
    if (user == nullptr || user->pw_uid == 0)
        return false;
    *account = {user->pw_uid, user->pw_gid};
    return true;
}

// Any other account of the machine: the user nobody.
inline bool OtherAccount(Account *account)
{
    return NamedAccount("nobody", account);
}

// Becomes account in this process, for good. False when it could not.
inline bool Become(const Account &account)
{
    return setgroups(0, nullptr) == 0 && setresgid(account.gid, account.gid, account.gid) == 0 &&
           setresuid(account.uid, account.uid, account.uid) == 0;
}

// Runs act() in a child process as account and returns what it returned (0 to 254), or -1 when
// the child could not become account or did not end by itself. act runs in a fork of a process
// that may have threads: it makes system calls only.
template <class Act>
int AsAccount(const Account &account, Act act)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(Become(account) ? act() : 255);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport

// Declares account as the user name and fills it in, or skips the test saying what it lacks.
#define SKIP_WITHOUT_ACCOUNT(account, name)                                                        \
    testsupport::Account account{};                                                                \
    if (testsupport::NamedAccount(name, &account)) {                                               \
    } else                                                                                         \
        GTEST_SKIP() << "skipped: needs root and the user " << (name) << ", to act as that account"

// The same for any other account: nobody.
#define SKIP_WITHOUT_OTHER_ACCOUNT(account) SKIP_WITHOUT_ACCOUNT(account, "nobody")
