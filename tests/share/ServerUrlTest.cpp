// SPDX-License-Identifier: GPL-3.0-or-later
#include "share/ServerUrl.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvanedec::share;

namespace {

TEST(ServerUrlTest, HttpsAnywhereHttpOnlyToLoopbackAddresses)
{
    struct Case {
        const char* url;
        const char* error; // empty: allowed
    };
    const Case cases[] = {
        { "https://db.example.org/api/telemetry/", "" },
        { " https://db.example.org/api/telemetry/ ", "" },
        { "HTTPS://db.example.org/", "" },
        { "http://127.0.0.1:8080/telemetry", "" },
        { "http://127.45.6.7/", "" },
        { "http://[::1]:8080/", "" },
        { "http://0.0.0.0:8080/",
            "Refused http://0.0.0.0:8080/: plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); use "
            "https://" },
        { "http://localhost:8080/",
            "Refused http://localhost:8080/: plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); "
            "use https://" },
        { "http://192.168.1.10/",
            "Refused http://192.168.1.10/: plain http:// is allowed only to a loopback address (127.0.0.1, [::1]); use "
            "https://" },
        { "http://127.0.0.1.example.org/",
            "Refused http://127.0.0.1.example.org/: plain http:// is allowed only to a loopback address (127.0.0.1, "
            "[::1]); use https://" },
        { "ftp://db.example.org/", "Refused ftp://db.example.org/: only https:// addresses are allowed" },
        { "db.example.org/api", "Refused db.example.org/api: the address names no server" },
        { "https:///api", "Refused https:///api: the address names no server" },
        { "https://user:secret@db.example.org/",
            "Refused https://db.example.org/: an address with a user name or password is not kept" },
    };
    for (const Case& c : cases) {
        const UrlCheck check = CheckServerUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(check.error, c.error) << c.url;
        EXPECT_EQ(check.url.isValid(), check.ok()) << c.url;
    }
}

TEST(ServerUrlTest, RedirectsStayOnHttps)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        { "https://a.example.org/", "https://b.example.org/x", true },
        { "https://a.example.org/", "http://b.example.org/x", false },
        { "https://a.example.org/", "http://127.0.0.1/x", false },
        { "http://127.0.0.1/", "http://127.0.0.1:81/x", true },
        { "http://127.0.0.1/", "https://b.example.org/", true },
        { "http://127.0.0.1/", "http://b.example.org/", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckRedirect(QUrl(c.from), QUrl(c.to)).ok(), c.allowed) << c.from << " -> " << c.to;
    }
}

} // namespace
