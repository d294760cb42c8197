// The media session against fake players on a session bus of the test's own,
// with a stand-in game process: polls driven by the test, then the worker
// and the Lua functions as a plugin sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "game/game_discovery.h"
#include "lua_api/lua_eval.h"
#include "lua_api/media_session.h"
#include "lua_api/mpris_source.h"
#include "support/fake_mpris.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::lua_api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A picture of three vertical bands, red and blue of `left_band` pixels each
// around a green middle, saved as JPEG or PNG.
void write_bands(const fs::path& path, int w, int h, int left_band, bool jpeg) {
  Surface s{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
  ASSERT_TRUE(s);
  // The middle takes what the sides leave: for width 1200 and bands of 200, red covers x 0 to 199,
  // green 200 to 999 and blue 1000 to 1199.
  SDL_Rect left{0, 0, left_band, h}, middle{left_band, 0, w - 2 * left_band, h}, right{w - left_band, 0, left_band, h};
  SDL_FillRect(s.get(), &left, SDL_MapRGBA(s->format, 255, 0, 0, 255));
  SDL_FillRect(s.get(), &middle, SDL_MapRGBA(s->format, 0, 255, 0, 255));
  SDL_FillRect(s.get(), &right, SDL_MapRGBA(s->format, 0, 0, 255, 255));
  ASSERT_EQ(jpeg ? IMG_SaveJPG(s.get(), path.c_str(), 95) : IMG_SavePNG(s.get(), path.c_str()), 0);
}

// Joins the path as it is, without percent-encoding, so it suits only paths that need none.
std::string url_of(const fs::path& path) { return "file://" + path.string(); }

// Members are built in declaration order: the folder, the bus inside it, the source on that bus,
// the state, and the poller that ties them together. Destruction runs backwards, so the players
// and the game process go while the bus still exists. A reading happens only when a test calls
// poll().
class MediaSession : public ::testing::Test {
 protected:
  void start_game() { game_ = test::start_sleeper(dir_ / "game" / "RocketLeague.exe"); }
  void close_game() { game_.reset(); }
  std::optional<MediaSnapshot> poll() {
    poller_.poll();
    return state_.snapshot();
  }
  // Each player is held by pointer, so the returned reference stays valid when the vector grows
  // with later players.
  test::FakeMprisPlayer& player(const std::string& suffix = "fake", std::string desktop_entry = {}) {
    players_.push_back(std::make_unique<test::FakeMprisPlayer>(bus_.address(), suffix, std::move(desktop_entry)));
    return *players_.back();
  }

  test::TempDir dir_;
  test::PrivateSessionBus bus_{dir_.path()};
  MprisSource source_{bus_.address()};
  MediaSessionState state_;
  MediaPoller poller_{source_, game_discovery::is_rocket_league_running, state_};
  std::unique_ptr<test::StandInProcess> game_;
  std::vector<std::unique_ptr<test::FakeMprisPlayer>> players_;

  void SetUp() override {
    fs::create_directories(dir_ / "game");
    ASSERT_TRUE(source_.connect());
  }
};

TEST_F(MediaSession, NothingWhileTheGameIsClosedAndAReopenedGameCountsAsANewTrack) {
  auto& p = player();
  p.set_status("Playing");
  p.set_track({.title = "Song"});
  EXPECT_FALSE(poll());
  start_game();
  auto first = poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Song");
  EXPECT_EQ(poll()->thumb_rev, first->thumb_rev);
  close_game();
  EXPECT_FALSE(poll());
  EXPECT_FALSE(state_.thumbnail());
  start_game();
  // The song is the same and has no cover, so the single step up comes from the track alone; with
  // a cover, a new track adds two.
  EXPECT_EQ(poll()->thumb_rev, first->thumb_rev + 1);
}

TEST_F(MediaSession, ReadingsOfTheChosenPlayer) {
  start_game();
  auto& p = player("vlc.instance42");
  p.set_track({.title = "Song",
               .artists = {"Ann", "Bo"},
               .album = "Album",
               .album_artists = {"Various"},
               .length_us = 200'000'999});
  // Times arrive in microseconds and lose their fraction: 90,000,500 becomes 90,000 ms, and the
  // length of 200,000,999 becomes 200,000 where rounding would give 200,001.
  p.set_position_us(90'000'500);
  struct StatusCase {
    const char* given;
    const char* status;
  };
  // Buffering is not a status that MPRIS defines, and it must come out as closed rather than be
  // passed through.
  for (auto c : {StatusCase{"Playing", "playing"}, StatusCase{"Paused", "paused"}, StatusCase{"Stopped", "stopped"},
                 StatusCase{"Buffering", "closed"}}) {
    p.set_status(c.given);
    auto s = poll();
    ASSERT_TRUE(s) << c.given;
    EXPECT_EQ(s->status, c.status);
  }
  auto before = std::chrono::system_clock::now();
  auto s = poll();
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->artist, "Ann, Bo");
  EXPECT_EQ(s->album, "Album");
  EXPECT_EQ(s->album_artist, "Various");
  // Without a desktop entry the app is the bus name's suffix.
  EXPECT_EQ(s->app, "vlc.instance42");
  EXPECT_EQ(s->position_ms, 90'000);
  EXPECT_EQ(s->duration_ms, 200'000);
  auto ms = [](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(); };
  EXPECT_GE(s->updated_unix_ms, ms(before));
  EXPECT_LE(s->updated_unix_ms, ms(after));

  // A position before the start counts as the start; an empty title is no session.
  p.set_position_us(-5'000'000);
  EXPECT_EQ(poll()->position_ms, 0);
  p.set_track({.title = ""});
  EXPECT_FALSE(poll());
}

TEST_F(MediaSession, PlayingBeatsPausedBeatsTheFirstByName) {
  start_game();
  // The players are created out of name order, so the later pick of A cannot come from the order
  // of creation.
  auto& b = player("b");
  auto& a = player("a", "a-player");
  auto& c = player("c");
  a.set_track({.title = "A"});
  b.set_track({.title = "B"});
  c.set_track({.title = "C"});
  a.set_status("Stopped");
  b.set_status("Paused");
  c.set_status("Playing");
  EXPECT_EQ(poll()->title, "C");
  c.set_status("Stopped");
  EXPECT_EQ(poll()->title, "B");
  b.set_status("Stopped");
  auto s = poll();
  EXPECT_EQ(s->title, "A");
  EXPECT_EQ(s->app, "a-player");
}

TEST_F(MediaSession, CoversAreSquaredOrPassedOnAndTooLargeOnesNeverRead) {
  start_game();
  write_bands(dir_ / "wide.jpg", 1200, 800, 200, true);
  write_bands(dir_ / "square.png", 640, 640, 100, false);
  {
    std::ofstream huge(dir_ / "huge.jpg");
  }
  // The size is 20 times 2^20, or 20,971,520 bytes, and is set by resizing so that no such amount
  // of data has to be written. The block above closes the stream first.
  fs::resize_file(dir_ / "huge.jpg", 20u << 20);
  auto& p = player();
  p.set_status("Playing");

  p.set_track({.title = "Wide", .art_url = url_of(dir_ / "wide.jpg")});
  ASSERT_TRUE(poll());
  auto png = state_.thumbnail();
  ASSERT_TRUE(png);
  // The source was a JPEG, so the PNG signature shows that the cut picture was encoded anew.
  ASSERT_TRUE(png->starts_with("\x89PNG"));
  Surface cut{IMG_Load_RW(SDL_RWFromConstMem(png->data(), static_cast<int>(png->size())), 1)};
  ASSERT_TRUE(cut);
  // The shorter side, 800, gives the square; the cut starts at (1200 - 800) / 2 = 200, exactly
  // where the red band ends.
  EXPECT_EQ(cut->w, 800);
  EXPECT_EQ(cut->h, 800);
  // Cut from (200, 0): the green middle band only, edge to edge.
  Surface rgba{SDL_ConvertSurfaceFormat(cut.get(), SDL_PIXELFORMAT_RGBA32, 0)};
  // Rows are found through pitch because SDL may pad them, and RGBA32 puts the bytes in the order
  // red, green, blue, alpha on every platform.
  auto pixel = [&](int x, int y) {
    const uint8_t* at = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return std::array<int, 3>{at[0], at[1], at[2]};
  };
  // The points lie two pixels inside each corner, and the limits leave room for JPEG loss at the
  // band edges. A cut shifted by several pixels would show red or blue there.
  for (auto [x, y] : {std::pair{2, 2}, std::pair{797, 797}, std::pair{2, 797}, std::pair{797, 2}}) {
    auto [r, g, b] = pixel(x, y);
    EXPECT_LT(r, 60) << x << "," << y;
    EXPECT_GT(g, 200) << x << "," << y;
    EXPECT_LT(b, 60) << x << "," << y;
  }

  p.set_track({.title = "Square", .art_url = url_of(dir_ / "square.png")});
  ASSERT_TRUE(poll());
  ASSERT_TRUE(state_.thumbnail());
  // A cover that is already square comes back byte for byte rather than as a new encoding.
  EXPECT_EQ(*state_.thumbnail(), test::read_file(dir_ / "square.png"));

  // Players write file addresses percent-encoded; another host's file is not ours.
  fs::copy_file(dir_ / "square.png", dir_ / "with space.png");
  p.set_track({.title = "Encoded", .art_url = "file://" + (dir_ / "with%20space.png").string()});
  ASSERT_TRUE(poll());
  ASSERT_TRUE(state_.thumbnail());
  EXPECT_EQ(*state_.thumbnail(), test::read_file(dir_ / "square.png"));
  p.set_track({.title = "Elsewhere", .art_url = "file://otherhost" + (dir_ / "square.png").string()});
  ASSERT_TRUE(poll());
  // The path names an existing picture, so only the host in the address can be the reason for no
  // cover, and the previous cover must be gone too.
  EXPECT_FALSE(state_.thumbnail());

  p.set_track({.title = "Huge", .art_url = url_of(dir_ / "huge.jpg")});
  ASSERT_TRUE(poll());
  EXPECT_FALSE(state_.thumbnail());
  // Only file and https addresses are read.
  p.set_track({.title = "Plain http", .art_url = "http://127.0.0.1:9/cover.png"});
  ASSERT_TRUE(poll());
  EXPECT_FALSE(state_.thumbnail());
}

TEST_F(MediaSession, RevisionFollowsTracksAndNewCoversAndLaterChecksComeEveryFifthPoll) {
  start_game();
  write_bands(dir_ / "one.png", 64, 64, 8, false);
  write_bands(dir_ / "two.png", 64, 64, 16, false);
  fs::copy_file(dir_ / "one.png", dir_ / "cover.png");
  auto& p = player();
  p.set_status("Playing");
  p.set_track({.title = "First", .art_url = url_of(dir_ / "cover.png")});
  uint64_t rev = poll()->thumb_rev;

  // A new track with a cover: one for the track, one for the cover.
  p.set_track({.title = "Second", .art_url = url_of(dir_ / "cover.png")});
  // The address and the file are the same as for the first track, but the cover still counts as
  // new because the track is.
  EXPECT_EQ(poll()->thumb_rev, rev + 2);
  rev += 2;
  EXPECT_EQ(poll()->thumb_rev, rev);
  // The same track's cover changes: one more at the next read.
  fs::copy_file(dir_ / "two.png", dir_ / "cover.png", fs::copy_options::overwrite_existing);
  EXPECT_EQ(poll()->thumb_rev, rev + 1);
  ++rev;
  EXPECT_EQ(*state_.thumbnail(), test::read_file(dir_ / "two.png"));

  // Polls 4..41 of the track; past 40 the cover is read every fifth poll.
  for (int i = 4; i <= 41; ++i) poll();
  fs::copy_file(dir_ / "one.png", dir_ / "cover.png", fs::copy_options::overwrite_existing);
  // The loop counts polls that leave the revision alone. Five would mean that polls 42 to 46 all
  // missed the new cover; zero would mean that poll 42 already read it.
  int polls = 0;
  while (polls < 5 && poll()->thumb_rev == rev) ++polls;
  EXPECT_LT(polls, 5);
  EXPECT_GT(polls, 0) << "the cover was read at once: reads do not thin out after 40 polls";
  EXPECT_EQ(*state_.thumbnail(), test::read_file(dir_ / "one.png"));
}

// The worker as the program starts it: first through the plugin functions,
// while no bus is reachable, then once the bus and a player are there.
TEST(MediaSessionWorker, StartsOnFirstUseWaitsForTheBusAndPublishes) {
  test::TempDir dir;
  fs::create_directories(dir / "game");
  test::LogCapture log;
  // The address names a socket that does not exist yet; the bus started later in the same folder
  // provides it.
  test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "session-bus").string());
  EXPECT_EQ(test::eval_in_plugin({"vostel.media_session()", "vostel.media_thumbnail()"}),
            (std::vector<std::string>{"nil", "nil"}));
  EXPECT_TRUE(test::eventually([&] { return log.contains("media session manager unavailable: "); }, 60s, 50ms));

  test::PrivateSessionBus bus(dir.path());
  test::FakeMprisPlayer player(bus.address(), "fake", "fake-player");
  write_bands(dir / "cover.png", 32, 32, 4, false);
  player.set_track({.title = "Song", .artists = {"Ann"}, .art_url = url_of(dir / "cover.png"), .length_us = 5'000'000});
  player.set_status("Playing");
  auto game = test::start_sleeper(dir / "game" / "RocketLeague.exe");
  // The cover is 32 by 32, already square, so the thumbnail's byte count must equal the file's
  // size.
  const std::string cover_size = std::to_string(fs::file_size(dir / "cover.png"));
  // The worker tries the bus again every 10 seconds.
  EXPECT_TRUE(test::eventually(
      [&] { return test::eval_in_plugin({"(vostel.media_session() or {}).title"}).at(0) == "Song"; }, 90s, 500ms));
  // The results come back as text, so numbers and booleans are compared as strings: 5,000,000
  // microseconds appear as 5000. The math.type call tells an integer revision from a float one.
  EXPECT_EQ(test::eval_in_plugin({"vostel.media_session().status", "vostel.media_session().is_playing",
                                  "vostel.media_session().app", "vostel.media_session().duration_ms",
                                  "math.type(vostel.media_session().thumb_rev)", "#vostel.media_thumbnail()"}),
            (std::vector<std::string>{"playing", "true", "fake-player", "5000", "integer", cover_size}));
}

}  // namespace
}  // namespace vk::lua_api
