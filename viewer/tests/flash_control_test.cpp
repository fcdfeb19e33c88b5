// The real control playing movies made by our SWF writer in the real player:
// pictures, FSCommand, links, input, and how the properties reach the player.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/module.h"
#include "platform/core/utf.h"
#include "viewer/control/flash_control.h"
#include "viewer/control/page_printer.h"
#include "viewer/control/player_server.h"
#include "viewer/testing/movie_stage.h"
#include "viewer/tests/test_movies.h"

// The tests write small movies to the test output folder, load them into a FlashControl or a
// MovieStage, and check the pixels drawn, the FSCommand calls received, the files served and the
// pages printed. The player works on its own time, so a check follows a RunUntil or
// WaitForFSCommand that keeps events running until a condition holds or a limit passes. Properties
// go in before the movie, because putting the movie is what hands them to the player. The last
// test starts this same program again for a single test and looks for processes that remain after
// it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using viewer::FlashControl;
using viewer::testing::MovieStage;
using viewer::testing::RunUntil;
using viewertest::MovieBuilder;

// The print tests save in viewer/control/print and ask for ..%2Fred_square.swf, so that folder has
// to stay directly below this one for the outside address to lead to a real file.
constexpr char kFolder[] = "viewer/control";

// How near a pixel is to a colour (largest channel difference).
int Distance(QRgb pixel, RGBA colour) {
  // Alpha is ignored. A pixel of (250, 3, 0) against (255, 0, 0) gives max(5, 3, 0) = 5, within
  // the 8 that the tests allow for drawing differences.
  return std::max({std::abs(qRed(pixel) - colour.r), std::abs(qGreen(pixel) - colour.g),
                   std::abs(qBlue(pixel) - colour.b)});
}

// A 200 x 150 stage, blue, with a red 50 x 50 square at (60, 40).
fs::path RedSquareMovie() {
  // The square covers x from 60 to 110 and y from 40 to 90. The sample points in the tests that
  // use this movie are chosen from these edges, so moving the square means moving them too.
  MovieBuilder movie(200, 150);
  movie.Background(viewertest::kBlue);
  movie.Rect(60, 40, 50, 50, viewertest::kRed);
  movie.ShowFrame();
  return movie.Save(kFolder, "red_square");
}

// Connects to a control's events and keeps the FSCommand calls.
class Sink {
 public:
  // The handler captures this, so a Sink must stay at its address for as long as it is connected.
  HRESULT Connect(IShockwaveFlash* control) {
    return sink_.Advise(control, DIID__IShockwaveFlashEvents,
                        [this](DISPID dispid, const DISPPARAMS* params, VARIANT*) {
                          // Other events of the interface are turned away here, so calls holds
                          // FSCommands alone and its size can be waited on.
                          if (dispid != DISPID_FSCommand) return DISP_E_MEMBERNOTFOUND;
                          // COM hands over arguments last first. DispatchArgs counts them in
                          // declared order, so 0 is the command and 1 its value.
                          const lw::com::DispatchArgs args(params);
                          std::u16string command, value;
                          args.get_text(0, &command);
                          args.get_text(1, &value);
                          calls.push_back({command, value});
                          return S_OK;
                        });
  }
  // Calls already collected stay in the list, so a test can compare them after disconnecting.
  HRESULT Disconnect() { return sink_.Unadvise(); }
  std::vector<std::pair<std::u16string, std::u16string>> calls;

 private:
  lw::com::EventSink sink_;
};

// A path is UTF-8 here while a BSTR holds UTF-16, so names outside ASCII need the conversion.
CComBSTR Bstr(const fs::path& path) { return CComBSTR(lw::utf8_to_utf16(path.string())); }

// Shared by the tests that need the real player. Without the player they fail with the reason and
// are not skipped.
class FlashControlE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    // A fatal failure in SetUp keeps the test's body from running, so the bodies may take the
    // player for granted.
    ASSERT_TRUE(viewer::PlayerAvailable(&why)) << why.toStdString();
  }
};

// Checks position, scale and background together: the window is larger than the stage, so a wrong
// scale or alignment moves the square off the sampled points.
TEST_F(FlashControlE2e, ShowsRedAndBlueWhereTheyBelong) {
  const fs::path movie = RedSquareMovie();
  const CComPtr<FlashControl> control = FlashControl::Create();
  ASSERT_TRUE(control);
  QWidget* window = control->Window();
  window->resize(300, 200);  // larger than the stage: the rest is the background colour
  window->show();
  control->put_AllowFullScreen(CComBSTR(u"TRUE"));
  control->put_AlignMode(5);
  control->put_SAlign(CComBSTR(u"TL"));
  control->put_Scale(CComBSTR(u"noscale"));
  control->put_BackgroundColor(0x0000FF);
  // This comes after the other puts because the player takes its settings at this call.
  control->put_Movie(Bstr(movie));
  ASSERT_TRUE(RunUntil([&] { return control->Player()->ReadyState() == viewer::kReadyStateComplete; },
                       milliseconds(30000)));
  // The square drawn (the first frame comes a while after the movie loaded).
  EXPECT_TRUE(RunUntil(
      [&] { return Distance(control->Window()->grab().toImage().pixel(85, 65), viewertest::kRed) <= 8; },
      milliseconds(30000)));
  // Starts at a value that is not the expected one, so a call that left it untouched would be
  // noticed.
  LONG state = -1;
  EXPECT_EQ(control->get_ReadyState(&state), S_OK);
  EXPECT_EQ(state, viewer::kReadyStateComplete);
  const QImage picture = viewer::testing::GrabSettled(control->Window());
  ASSERT_EQ(picture.size(), QSize(300, 200));
  // The picture is kept so that a person can look at it after a failure; the result of saving is
  // not checked.
  picture.save(QString::fromStdString((lwtest::TestOutputDir(kFolder) / "red_square.png").string()));

  // Unscaled, at the top left: the square's inside is red, its surroundings
  // and the area beyond the stage blue.
  for (const QPoint p : {QPoint(62, 42), QPoint(85, 65), QPoint(107, 87)})
    EXPECT_LE(Distance(picture.pixel(p), viewertest::kRed), 8) << p.x() << "," << p.y();
  // The points beside the square lie three pixels beyond its edges, such as x = 57 and 113 for 60
  // to 110. Scaled to the window's height, by 200 / 150, the square would cover x from 80 to about
  // 147 and y from about 53 to 120, and (113, 65) would turn red. The last three points lie beyond
  // the 200 x 150 stage.
  for (const QPoint p : {QPoint(2, 2), QPoint(57, 65), QPoint(113, 65), QPoint(85, 37), QPoint(85, 93),
                         QPoint(197, 147), QPoint(250, 50), QPoint(100, 180), QPoint(297, 197)})
    EXPECT_LE(Distance(picture.pixel(p), viewertest::kBlue), 8) << p.x() << "," << p.y();
}

// Two sinks listen to one movie that sends a command in each of its two frames. One leaves after
// the first command, which shows that calls go to every connected sink and stop for one that has
// left.
TEST_F(FlashControlE2e, FSCommandReachesTheSinks) {
  MovieBuilder movie(100, 100);
  movie.Background(viewertest::kGreen);
  // The value is written as UTF-8 bytes and expected back as UTF-16, with the blank and the
  // ampersand intact, so nothing on the way may treat it as part of a query.
  movie.Actions(viewertest::FSCommandAction(nullptr, "hello", "w\xC3\xB6rld & more"));
  movie.ShowFrame();
  // The stop keeps the movie from starting over. Without it "hello" would be sent again and the
  // exact lists below would not match.
  movie.Actions(action_Stop(viewertest::FSCommandAction(nullptr, "second", "")));
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "fscommand");

  const CComPtr<FlashControl> control = FlashControl::Create();
  ASSERT_TRUE(control);
  control->Window()->resize(100, 100);
  control->Window()->show();
  Sink first, second;
  EXPECT_EQ(first.Connect(control), S_OK);
  EXPECT_EQ(second.Connect(control), S_OK);
  EXPECT_EQ(control->SinkCount(), 2u);
  control->put_Movie(Bstr(file));
  ASSERT_TRUE(RunUntil([&] { return first.calls.size() >= 1; }, milliseconds(30000)));
  // Disconnecting has to happen between the two commands: after the first has arrived and before
  // the second frame's is delivered.
  EXPECT_EQ(second.Disconnect(), S_OK);
  EXPECT_EQ(control->SinkCount(), 1u);
  ASSERT_TRUE(RunUntil([&] { return first.calls.size() >= 2; }, milliseconds(10000)));
  // The condition never holds, so this simply runs events for 300 ms. A repeated call, or one to
  // the disconnected sink, would land in the lists before they are compared.
  RunUntil([] { return false; }, milliseconds(300));
  using Calls = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(first.calls, (Calls{{u"hello", u"w\u00F6rld & more"}, {u"second", u""}}));
  EXPECT_EQ(second.calls, (Calls{{u"hello", u"w\u00F6rld & more"}}));
}

// Reads the settings back from the player after each put of the movie. No movie file is needed: a
// missing path and an empty one both pass the settings on.
TEST_F(FlashControlE2e, PropertiesReachThePlayerWhenTheMovieIsPut) {
  const CComPtr<FlashControl> control = FlashControl::Create();
  ASSERT_TRUE(control);
  EXPECT_EQ(control->put_AllowFullScreen(CComBSTR(u"TRUE")), S_OK);
  EXPECT_EQ(control->put_AlignMode(5), S_OK);
  EXPECT_EQ(control->put_Scale(CComBSTR(u"noscale")), S_OK);
  // A refused value leaves the earlier one in place, which is why noScale is still expected below.
  EXPECT_EQ(control->put_Scale(CComBSTR(u"stretch")), E_INVALIDARG);
  EXPECT_EQ(control->put_BackgroundColor(0x123456), S_OK);
  EXPECT_EQ(control->put_Movie(CComBSTR(u"/nonexistent/main.swf")), S_OK);
  const viewer::PlayerSettings& s = control->Player()->Settings();
  EXPECT_TRUE(s.allowFullScreen);
  EXPECT_EQ(s.salign, QStringLiteral("TL"));
  EXPECT_EQ(s.scale, QStringLiteral("noScale"));
  // The number arrives as it was put, with no exchange of red and blue at this level.
  EXPECT_EQ(s.background, 0x123456);
  EXPECT_EQ(s.frameRate, 0);

  struct Case {
    const char16_t* text;
    const char* salign;
  };
  // Letters count in either case and come out in a fixed order, so "lt" gives "TL". Other letters
  // are dropped, as in "BRx", and repeated ones count once, as in "TTL".
  for (const Case& c : {Case{u"TL", "TL"}, Case{u"lt", "TL"}, Case{u"", ""}, Case{u"BRx", "BR"}, Case{u"TTL", "TL"}}) {
    control->put_SAlign(CComBSTR(c.text));
    control->put_Movie(CComBSTR(u""));
    EXPECT_EQ(control->Player()->Settings().salign, QString::fromLatin1(c.salign));
  }
  // The mode is a set of bits: 5 and 10 share none, and their union 15 gives all four letters, in
  // the order T, B, L, R. Mode 10 replaces the "TL" left by the loop above, so the later of the
  // two properties wins.
  for (const auto& [mode, salign] : {std::pair{5, "TL"}, std::pair{10, "BR"}, std::pair{0, ""}, std::pair{15, "TBLR"}}) {
    control->put_AlignMode(mode);
    control->put_Movie(CComBSTR(u""));
    EXPECT_EQ(control->Player()->Settings().salign, QString::fromLatin1(salign)) << mode;
  }
  control->put_AllowFullScreen(CComBSTR(u"false"));
  // A negative number is passed through as it is, not masked to 24 bits.
  control->put_BackgroundColor(-1);
  control->put_Movie(CComBSTR(u""));
  EXPECT_FALSE(control->Player()->Settings().allowFullScreen);
  EXPECT_EQ(control->Player()->Settings().background, -1);
}

// A path that leads nowhere is no error to the caller, yet the control still has to paint its
// whole window in the colour it was given.
TEST_F(FlashControlE2e, AMissingMovieLeavesAnEmptyPlayerOfTheBackgroundColour) {
  const CComPtr<FlashControl> control = FlashControl::Create();
  ASSERT_TRUE(control);
  control->Window()->resize(120, 80);
  control->Window()->show();
  control->put_BackgroundColor(0x00A000);
  control->put_Movie(CComBSTR(u"/nonexistent/folder/main.swf"));
  LONG state = -1;
  control->get_ReadyState(&state);
  EXPECT_EQ(state, viewer::kReadyStateUninitialized);
  // The ready state read above gives nothing to wait for here, so the wait is on the centre pixel
  // taking the background colour.
  ASSERT_TRUE(RunUntil(
      [&] {
        const QImage picture = control->Window()->grab().toImage();
        return Distance(picture.pixel(60, 40), viewertest::kGreen) <= 8;
      },
      milliseconds(30000)));
  const QImage picture = viewer::testing::GrabSettled(control->Window());
  for (const QPoint p : {QPoint(1, 1), QPoint(118, 78), QPoint(60, 40)})
    EXPECT_LE(Distance(picture.pixel(p), viewertest::kGreen), 8) << p.x() << "," << p.y();
}

// One frame asks for six addresses and then sends "done". Only the http, https and mailto ones may
// be handed to the opener; the file, ftp and data ones must not appear there.
TEST_F(FlashControlE2e, LinksGoToTheOpenerAndNothingElseLeaves) {
  MovieBuilder movie(100, 100);
  ACTION* a = action_GetURL(nullptr, "http://example.com/a%20b?c=d", "_blank");
  a = action_GetURL(a, "https://example.org/", "");
  a = action_GetURL(a, "mailto:someone@example.com?subject=Hi", "_blank");
  a = action_GetURL(a, "file:///etc/passwd", "_blank");
  a = action_GetURL(a, "ftp://example.com/x", "");
  a = action_GetURL(a, "data:text/html,<b>x</b>", "_blank");
  a = viewertest::FSCommandAction(a, "done", "");
  // The stop ends the action list, so the addresses are asked for once and the count of three
  // below stays exact.
  movie.Actions(action_Stop(a));
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "links");

  MovieStage stage({.size = {100, 100}});
  ASSERT_TRUE(stage.Show(QString::fromStdString(file.string())));
  ASSERT_TRUE(stage.WaitForFSCommand(QStringLiteral("done")));
  // The navigations arrive after the movie's frame, in the order asked.
  EXPECT_TRUE(RunUntil([&] { return stage.Links().size() >= 3; }, milliseconds(20000)));
  // The list is sorted so that the comparison does not rest on the order of arrival. FullyEncoded
  // keeps the %20 of the first address, which would otherwise read as a blank.
  std::vector<QString> links;
  for (const QUrl& url : stage.Links()) links.push_back(url.toString(QUrl::FullyEncoded));
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<QString>{QStringLiteral("http://example.com/a%20b?c=d"),
                                         QStringLiteral("https://example.org/"),
                                         QStringLiteral("mailto:someone@example.com?subject=Hi")}));
  for (const QUrl& url : stage.Refused()) fprintf(stderr, "refused %s\n", qPrintable(url.toString()));
  // This does not require the other three addresses to be reported as refused, only that no web or
  // mail link is among those that were.
  for (const QUrl& url : stage.Refused())
    EXPECT_TRUE(url.scheme() != "http" && url.scheme() != "https" && url.scheme() != "mailto") << url.toString().toStdString();
  // The page is still there and still plays.
  EXPECT_EQ(stage.View().ReadyState(), viewer::kReadyStateComplete);
}

TEST_F(FlashControlE2e, AMovieFetchesNothingFromElsewhere) {
  // A web server of this machine on another port: the movie asks it for a
  // movie, a picture and variables; no request may reach it.
  QTcpServer elsewhere;
  // Port 0 lets the system pick a free one, which cannot be the port the player's own server
  // already holds or gets while this one listens.
  ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] {
    // One signal may stand for several waiting connections, so the queue is emptied each time. A
    // connection is counted and dropped without an answer, since its arrival alone is what the
    // test forbids.
    while (QTcpSocket* socket = elsewhere.nextPendingConnection()) {
      ++connections;
      socket->abort();
    }
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(elsewhere.serverPort()) + "/";
  // The same machine under its other name, since a rule that compares host names could treat the
  // two differently.
  const std::string named = "http://localhost:" + std::to_string(elsewhere.serverPort()) + "/";
  MovieBuilder movie(100, 100);
  ACTION* a = action_GetURL(nullptr, (base + "remote.swf").c_str(), "_level1");
  a = action_GetURL(a, (named + "picture.jpg").c_str(), "_level2");
  a = action_GetURL(a, (base + "variables.txt").c_str(), "_level3");
  // Last, a movie of its own folder: once it is fetched the requests asked
  // before it have been made or refused.
  a = action_GetURL(a, "marker.swf", "_level4");
  a = viewertest::FSCommandAction(a, "done", "");
  movie.Actions(action_Stop(a));
  movie.Rect(0, 0, 100, 100, viewertest::kGreen);
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "remote_requests");
  // The marker must be on disk before the stage is shown, because the wait below needs its request
  // to be served.
  MovieBuilder marker(100, 100);
  marker.ShowFrame();
  marker.Save(kFolder, "marker");

  MovieStage stage({.size = {100, 100}});
  ASSERT_TRUE(stage.Show(QString::fromStdString(file.string())));
  ASSERT_TRUE(stage.WaitForFSCommand(QStringLiteral("done")));
  // The list is read again at each poll, so the wait relies on it being the server's own growing
  // list. Files of the movie's folder appear in it under "movie/".
  const QStringList& sent = stage.View().Server().SentFiles();
  ASSERT_TRUE(RunUntil([&] { return sent.contains(QStringLiteral("movie/marker.swf")); }, milliseconds(20000)))
      << "the movie's own request was not served";
  QCoreApplication::processEvents();  // a connection already made is counted
  EXPECT_EQ(connections, 0);
  // The remote addresses were not turned into links for the opener either.
  EXPECT_TRUE(stage.Links().empty());
  // The page is still there and still plays.
  EXPECT_EQ(stage.View().ReadyState(), viewer::kReadyStateComplete);
  EXPECT_LE(Distance(stage.GrabSettled().pixel(50, 50), viewertest::kGreen), 8);
}

// The player fetches a face only when the reader beside the movie needs
// it: the CJK face for a Japanese reader, the Arabic one for an Arabic
// reader, none for an English reader or a movie without a reader's files.
TEST_F(FlashControlE2e, ThePlayerFetchesOnlyTheFacesTheReaderBesideTheMovieNeeds) {
  // The movie itself is the same for each case. What changes is the data.xml beside it, from which
  // the faces are chosen.
  MovieBuilder builder(200, 150);
  builder.Background(viewertest::kBlue);
  builder.Rect(60, 40, 50, 50, viewertest::kRed);
  builder.ShowFrame();
  // A folder of its own keeps the changing data.xml away from the movies of the other tests.
  const fs::path movie = builder.Save(std::string(kFolder) + "/reader", "main");
  struct Case {
    const char* dataFile;  // of the program folder, copied as data.xml; "" none
    unsigned faces;
  };
  // The case without a file follows the Japanese one on the same stage, so faces kept from an
  // earlier movie would show up as a difference.
  const Case cases[] = {{"data_jp.xml", viewer::kFaceCjk},
                        {"", 0},
                        {"data.xml", 0},
                        {"data_ae.xml", viewer::kFaceArabic},
                        {"data_De.xml", 0}};
  MovieStage stage({.size = {200, 150}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataFile);
    // Removes the previous case's copy. copy_file throws when its target exists, and the case with
    // no file needs the folder without one.
    fs::remove(movie.parent_path() / "data.xml");
    if (*c.dataFile)
      fs::copy_file(fs::path(lw::program_folder()) / c.dataFile, movie.parent_path() / "data.xml");
    // A face is served as "fonts/" plus its bare file name, wherever the file itself lies.
    QStringList wanted;
    for (const viewer::PlayerFont& font : viewer::PlayerFontsFor(c.faces))
      wanted.append(QStringLiteral("fonts/") + QFileInfo(font.file).fileName());
    // Taken before the movie is shown, so that fetched() counts only the requests of this case.
    // The stage and its server's list live through all the cases.
    const qsizetype before = stage.View().Server().SentFiles().size();
    const auto fetched = [&] {
      QStringList fonts;
      for (const QString& file : stage.View().Server().SentFiles().mid(before))
        if (file.startsWith(QLatin1String("fonts/"))) fonts.append(file);
      return fonts;
    };
    ASSERT_TRUE(stage.Show(QString::fromStdString(movie.string())));
    // The result is left unchecked because the comparison that follows says more: it prints which
    // faces came and which were wanted, in order.
    RunUntil([&] { return fetched().size() >= wanted.size(); }, milliseconds(10000));
    EXPECT_EQ(fetched(), wanted);
    EXPECT_LE(Distance(stage.GrabSettled().pixel(80, 60), viewertest::kRed), 8);
  }
}

// Page movies of two sizes, and a movie beside them that asks its host to
// print them (and addresses that are not page movies of its folder).
struct PrintFixture {
  fs::path asking, wide, tall;
};

// The asking movie names its pages relative to its own folder, so the pages are saved in that
// folder and in its Files subfolder.
PrintFixture PrintMovies() {
  PrintFixture f;
  MovieBuilder wide(200, 100);
  wide.Rect(0, 0, 200, 100, viewertest::kRed);
  wide.ShowFrame();
  f.wide = wide.Save("viewer/control/print", "wide");
  MovieBuilder tall(100, 300);
  tall.Rect(0, 0, 100, 150, viewertest::kBlue);
  tall.Rect(0, 150, 100, 150, viewertest::kGreen);
  tall.ShowFrame();
  f.tall = tall.Save("viewer/control/print/Files", "tall");
  MovieBuilder asking(100, 100);
  // Blanks separate the addresses, and each is percent-encoded: Files%2Ftall%2Eswf stands for
  // Files/tall.swf. The third leaves the folder and the fourth does not exist, so two of the four
  // are left to print.
  ACTION* a = viewertest::FSCommandAction(nullptr, "print",
                                          "wide.swf Files%2Ftall%2Eswf ..%2Fred_square.swf missing.swf");
  asking.Actions(action_Stop(a));
  asking.ShowFrame();
  f.asking = asking.Save("viewer/control/print", "asking");
  return f;
}

TEST_F(FlashControlE2e, PrintsThePageMoviesAMovieAsksForEachAtItsSize) {
  const PrintFixture f = PrintMovies();
  RedSquareMovie();  // the movie beside the folder, which is not printed
  // Declared before the stage, so that it is destroyed after the view that holds a pointer to it.
  viewer::testing::RecordingPrintTarget recorder;
  MovieStage stage({.size = {100, 100}});
  stage.View().SetPrintTarget(&recorder);
  // Starts below zero so that a job ending with no pages also ends the wait, and then fails on the
  // count.
  int printed = -1;
  QObject::connect(&stage.View(), &viewer::PlayerView::Printed, [&](int pages) { printed = pages; });
  ASSERT_TRUE(stage.Show(QString::fromStdString(f.asking.string())));
  ASSERT_TRUE(RunUntil([&] { return printed >= 0; }, milliseconds(60000)));
  EXPECT_EQ(printed, 2);
  EXPECT_EQ(recorder.begun, 1);
  EXPECT_EQ(recorder.ended, 1);
  EXPECT_EQ(recorder.announced, 2);
  // Fatal on a wrong count, because the two pages are taken by index below.
  ASSERT_EQ(recorder.pages.size(), 2u);
  // Each page at its own size, in points, drawn as the player draws it at
  // two pixels a point.
  const viewer::PrintedPage& wide = recorder.pages[0];
  // The printer reports resolved paths, so the expected ones are made canonical before comparing.
  EXPECT_EQ(fs::path(wide.movie.toStdString()), fs::canonical(f.wide));
  EXPECT_EQ(wide.size, QSizeF(200, 100));
  ASSERT_EQ(wide.picture.size(), QSize(400, 200));
  EXPECT_LE(Distance(wide.picture.pixel(200, 100), viewertest::kRed), 8);
  const viewer::PrintedPage& tall = recorder.pages[1];
  EXPECT_EQ(fs::path(tall.movie.toStdString()), fs::canonical(f.tall));
  EXPECT_EQ(tall.size, QSizeF(100, 300));
  ASSERT_EQ(tall.picture.size(), QSize(200, 600));
  // At two pixels a point the blue upper half, 150 points high, fills rows 0 to 299 and the green
  // one rows 300 to 599. Rows 100 and 500 therefore lie well inside each half.
  EXPECT_LE(Distance(tall.picture.pixel(100, 100), viewertest::kBlue), 8);
  EXPECT_LE(Distance(tall.picture.pixel(100, 500), viewertest::kGreen), 8);
}

TEST_F(FlashControlE2e, PrintsToAPdfFileSheetBySheet) {
  const PrintFixture f = PrintMovies();
  const fs::path pdf = lwtest::TestOutputDir("viewer/control/print") / "printed.pdf";
  std::error_code ec;
  // An older run's file would satisfy the check that the file exists. The error code keeps a
  // missing file from throwing.
  fs::remove(pdf, ec);
  auto target = viewer::PrinterTarget::PdfFile(QString::fromStdString(pdf.string()));
  MovieStage stage({.size = {100, 100}});
  // The view gets a bare pointer; target keeps the ownership and, being declared before the stage,
  // outlives it.
  stage.View().SetPrintTarget(target.get());
  int printed = -1;
  QObject::connect(&stage.View(), &viewer::PlayerView::Printed, [&](int pages) { printed = pages; });
  ASSERT_TRUE(stage.Show(QString::fromStdString(f.asking.string())));
  ASSERT_TRUE(RunUntil([&] { return printed >= 0; }, milliseconds(60000)));
  EXPECT_EQ(printed, 2);
  ASSERT_TRUE(fs::exists(pdf));

  // Two sheets of the pages' sizes, in order, each with a picture.
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<QSizeF> boxes;
  // A MediaBox gives a sheet's size in points, so the numbers match the movies' sizes directly.
  // The search runs over the raw bytes and relies on the page entries being written as plain text.
  const std::regex box("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it)
    boxes.emplace_back(std::stod((*it)[1].str()), std::stod((*it)[2].str()));
  EXPECT_EQ(boxes, (std::vector<QSizeF>{{200, 100}, {100, 300}}));
  EXPECT_NE(bytes.find("/Subtype /Image"), std::string::npos);
}

// The left button answers the mouse and the right one the key, each with its own command, so a
// command tells which kind of input got through.
TEST_F(FlashControlE2e, ClicksAndKeysReachTheMovie) {
  MovieBuilder movie(200, 100);
  movie.Background(viewertest::kBlue);
  movie.Button(0, 0, 100, 100, viewertest::kRed, viewertest::kOnRelease,
               viewertest::FSCommandAction(nullptr, "click", "left"));
  movie.Button(100, 0, 100, 100, viewertest::kGreen, viewertest::KeyCondition('a'),
               viewertest::FSCommandAction(nullptr, "key", "a"));
  movie.Actions(action_Stop(nullptr));
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "input");

  MovieStage stage({.size = {200, 100}});
  ASSERT_TRUE(stage.Show(QString::fromStdString(file.string())));
  // Waiting for a settled picture also makes sure that the buttons are drawn before the first
  // click.
  const QImage picture = stage.GrabSettled();
  EXPECT_LE(Distance(picture.pixel(50, 50), viewertest::kRed), 8);
  EXPECT_LE(Distance(picture.pixel(150, 50), viewertest::kGreen), 8);
  stage.Click({50, 50});
  EXPECT_TRUE(stage.WaitForFSCommand(QStringLiteral("click")));
  stage.PressKey(Qt::Key_A, QStringLiteral("a"));
  EXPECT_TRUE(stage.WaitForFSCommand(QStringLiteral("key")));
  stage.Click({50, 50});
  // The first click's call is still in the list and would end the wait at once, so the last
  // argument makes it look past one such call.
  EXPECT_TRUE(stage.WaitForFSCommand(QStringLiteral("click"), milliseconds(10000), 1));
  EXPECT_EQ(stage.FSCommands().front(), (viewer::testing::FSCommandCall{QStringLiteral("click"), QStringLiteral("left")}));
}

TEST_F(FlashControlE2e, AFrameRateOfItsOwnPlaysASlowMovieAtThatRate) {
  // A page movie plays at a quarter frame a second. With 24 frames a second
  // in its place, the second frame follows the first at once, not after four
  // seconds.
  MovieBuilder movie(100, 100, 0.25);
  movie.Background(viewertest::kBlue);
  movie.ShowFrame();
  // Added only in the second frame, so red at (25, 25) means that the movie has advanced, while
  // (75, 75) stays background.
  movie.Rect(0, 0, 50, 50, viewertest::kRed);
  movie.Actions(action_Stop(nullptr));
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "slow_page");
  MovieStage stage({.size = {100, 100}, .frameRate = 24});
  ASSERT_TRUE(stage.Show(QString::fromStdString(file.string())));
  const auto shown = std::chrono::steady_clock::now();
  // The limit is longer than the four seconds a frame lasts at the movie's own rate. If the given
  // rate were ignored, the frame would still come and the time check below would report it. At 24
  // frames a second it is due after about 42 ms.
  ASSERT_TRUE(RunUntil([&] { return Distance(stage.Grab().pixel(25, 25), viewertest::kRed) <= 8; }, milliseconds(5000)));
  EXPECT_LT(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(2000));
  const QImage picture = stage.GrabSettled();
  EXPECT_LE(Distance(picture.pixel(75, 75), viewertest::kBlue), 8);
}

TEST_F(FlashControlE2e, AFullScreenRequestTogglesTheWindowWhenAllowed) {
  // Stage.displayState = "fullScreen" on a click, and back to "normal".
  constexpr U8 kSetMember = 0x4F;
  // Builds stack code for Stage.displayState = state. GetVariable replaces the name "Stage" with
  // the object, then SetMember takes the value, the member's name and the object off the stack.
  // The command that follows is named after the state, so a test can tell when the button's
  // actions have run.
  const auto displayState = [](const char* state) {
    ACTION* a = action_PushString(nullptr, "Stage");
    a = action_GetVariable(a);
    a = action_PushString(a, "displayState");
    a = action_PushString(a, state);
    // The action is made from its bare code. It takes its operands from the stack, hence no data
    // and a length of 0.
    a = swf_ActionNew(a, kSetMember, nullptr, 0);
    return viewertest::FSCommandAction(a, state, "");
  };
  MovieBuilder movie(200, 100);
  movie.Background(viewertest::kBlue);
  movie.Button(0, 0, 100, 100, viewertest::kRed, viewertest::kOnRelease, displayState("fullScreen"));
  movie.Button(100, 0, 100, 100, viewertest::kGreen, viewertest::kOnRelease, displayState("normal"));
  movie.Actions(action_Stop(nullptr));
  movie.ShowFrame();
  const fs::path file = movie.Save(kFolder, "full_screen");

  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    MovieStage stage({.size = {200, 100}, .allowFullScreen = allowed});
    ASSERT_TRUE(stage.Show(QString::fromStdString(file.string())));
    QWidget* window = stage.Window();
    stage.Click({50, 50});
    ASSERT_TRUE(stage.WaitForFSCommand(QStringLiteral("fullScreen")));
    // When full screen is not allowed the condition should never hold, so the wait is a full
    // second in which a wrong switch could show. The result is unchecked because the next line
    // tests both cases.
    RunUntil([&] { return window->windowState().testFlag(Qt::WindowFullScreen); }, milliseconds(allowed ? 10000 : 1000));
    EXPECT_EQ(window->windowState().testFlag(Qt::WindowFullScreen), allowed);
    if (!allowed) continue;
    stage.Click({150, 50});  // noScale and top left: the buttons stay where they were
    ASSERT_TRUE(stage.WaitForFSCommand(QStringLiteral("normal")));
    EXPECT_TRUE(RunUntil([&] { return !window->windowState().testFlag(Qt::WindowFullScreen); }, milliseconds(10000)));
  }
}

}  // namespace

namespace {

// A whole test program run that plays a movie, as a child of this one: when
// it has ended, no process of the web engine may be left (this process is
// their subreaper, so orphans would come here).
TEST(PlayerProcessesE2e, NoneOutliveTheProgram) {
  // The child is this same program, and the filter limits it to one test, so it does not reach
  // this test and start a child of its own.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=FlashControlE2e.ShowsRedAndBlueWhereTheyBelong";
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With group 0 the child leads a new process group whose number is its own pid. That is what
  // lets kill(-pid) below reach the child and the processes still in its group without touching
  // this one.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // waitpid gives 0 while the child still runs, so the loop can watch the clock, which a blocking
  // wait could not.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(-pid, SIGKILL);
      // After the kill a blocking wait is enough, and it collects the child so that no zombie
      // remains.
      waitpid(pid, &status, 0);
      FAIL() << "the test program did not end in time";
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Processes of the engine may need a moment to end after the program itself, so they get up to
  // five seconds before they count as left behind.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<pid_t> left = viewer::testing::DescendantProcesses();
  while (!left.empty() && std::chrono::steady_clock::now() < settle) {
    std::this_thread::sleep_for(milliseconds(50));
    // Orphans that have ended stay as zombies until this process, now their parent, collects them.
    // Without this they would be listed again each time.
    for (const pid_t p : left) waitpid(p, nullptr, WNOHANG);
    left = viewer::testing::DescendantProcesses();
  }
  // The streamed part runs only when the check fails, so StopProcesses is called just when
  // something is left to stop.
  EXPECT_TRUE(left.empty()) << "left behind, stopped now:" << viewer::testing::StopProcesses(left);
}

}  // namespace
