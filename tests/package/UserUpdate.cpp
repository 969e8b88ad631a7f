/*
 * Drives an update the way a user takes it: the local server is given the version and archive,
 * then the companion, pointed at that server, its CA file and signing key, is launched and its two
 * message boxes are answered in turn.
 */
#include "UserUpdate.h"

#include <gtest/gtest.h>

void offerUpdate(LocalUpdateServer& server, const std::string& version, const std::string& archive) {
    ASSERT_TRUE(server.running()) << "the local update server did not start";
    server.serveVersion(version);
    server.serveArchive(archive);
}

void takeOfferedUpdate(CompanionProcess& companion, const WindowDriver& boxes, const LocalUpdateServer& server,
                       long& exitCode) {
    companion.setUpdateServer(server.baseUrl(), server.caFile(), server.signingKeyHex());
    ASSERT_TRUE(companion.launch());
    EXPECT_EQ(boxes.answerMessageBox(L"Update found online", IDYES, 20000),
              L"An update was found online, do you want to install it now ?");
    EXPECT_EQ(boxes.answerMessageBox(L"Update installed", IDOK, 60000), L"Your application is up to date.")
        << companion.log();
    // Installing makes the companion quit, so its exit is awaited here, for up to 15 seconds.
    ASSERT_TRUE(companion.waitForExit(15000, exitCode)) << companion.log();
}
