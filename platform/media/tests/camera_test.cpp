// The document camera layer over the simulated camera (KAVRA_SIM_CAMERA), and the extension
// unit's search in USB descriptor bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "TestEnvironment.h"
#include "kpl/camera.h"

namespace {

using namespace std::chrono_literals;

const std::vector<uint8_t> kGuid = {0x70, 0x33, 0xF0, 0x28, 0x11, 0x63, 0x2E, 0x4A,
                                    0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16};

std::vector<uint8_t> Interface(uint8_t cls, uint8_t subclass)
{
    return {9, 4, 0, 0, 1, cls, subclass, 0, 0};
}

std::vector<uint8_t> ExtensionUnit(uint8_t id, const std::vector<uint8_t>& guid)
{
    std::vector<uint8_t> d = {26, 0x24, 0x06, id};
    d.insert(d.end(), guid.begin(), guid.end());
    d.insert(d.end(), {8, 1, 3, 1, 0x1F, 0});
    return d;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all = {9, 2, 0, 0, 1, 1, 0, 0x80, 250};
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(CameraExtensionUnit, FoundOnlyInsideAVideoControlInterfaceWithTheGuid)
{
    std::vector<uint8_t> other = kGuid;
    other[15] ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int unit;
    } cases[] = {
        {"unit 4", Join({Interface(0x0E, 1), ExtensionUnit(4, kGuid)}), 4},
        {"second unit", Join({Interface(0x0E, 1), ExtensionUnit(3, other), ExtensionUnit(6, kGuid)}), 6},
        {"other guid", Join({Interface(0x0E, 1), ExtensionUnit(4, other)}), -1},
        {"streaming interface", Join({Interface(0x0E, 2), ExtensionUnit(4, kGuid)}), -1},
        {"audio interface", Join({Interface(0x01, 1), ExtensionUnit(4, kGuid)}), -1},
        {"empty", {}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(kpl::FindCameraExtensionUnit(c.bytes.data(), c.bytes.size()), c.unit) << c.name;

    // A descriptor cut short, or one whose length points past the end, is not read.
    std::vector<uint8_t> cut = Join({Interface(0x0E, 1), ExtensionUnit(4, kGuid)});
    cut.resize(cut.size() - 1);
    EXPECT_EQ(kpl::FindCameraExtensionUnit(cut.data(), cut.size()), -1);
    std::vector<uint8_t> zero = {0, 0x24, 0x06, 4};
    EXPECT_EQ(kpl::FindCameraExtensionUnit(zero.data(), zero.size()), -1);
}

class SimCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string folder = ::testing::TempDir() + "simcam.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        m_env.emplace("KAVRA_SIM_CAMERA", m_folder);
        Write("camera.txt",
              "format 320 240 1/30\n"
              "format 160 120 1/15\n"
              "control brightness -64 64 1 0\n"
              "control contrast 0 100 10 30\n"
              "control color_enable 0 1 1 0\n"
              "path PCI-0000:00:14.0-USB-0:2:1.0\n");
        Write("present", "");
    }
    void TearDown() override
    {
        m_env.reset();
        std::filesystem::remove_all(m_folder);
    }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_folder + "/" + name) << text;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_folder + "/" + name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    kpl::CameraNode Node()
    {
        auto cameras = kpl::ListDocumentCameras();
        return cameras.empty() ? kpl::CameraNode{} : cameras[0];
    }

    std::string m_folder;
    std::optional<EnvGuard> m_env;
};

TEST_F(SimCamera, ListedWhilePresentWithTheLoweredKey)
{
    auto cameras = kpl::ListDocumentCameras();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].key, "vid_08d3&pid_0004&pci-0000:00:14.0-usb-0:2:1.0");
    std::filesystem::remove(m_folder + "/present");
    EXPECT_TRUE(kpl::ListDocumentCameras().empty());
    EXPECT_EQ(kpl::OpenCameraDevice(cameras[0]), nullptr);
}

TEST_F(SimCamera, FormatsAndControls)
{
    auto device = kpl::OpenCameraDevice(Node());
    ASSERT_NE(device, nullptr);
    const auto formats = device->Formats();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].width, 160);
    EXPECT_EQ(formats[1].intervalDen, 15u);

    kpl::CameraControlRange range;
    ASSERT_TRUE(device->QueryControl(kpl::CameraControl::Brightness, &range));
    EXPECT_EQ(range.minimum, -64);
    EXPECT_EQ(range.maximum, 64);
    // "color enable" has no control even when the file names one; hue is not offered here.
    EXPECT_FALSE(device->QueryControl(kpl::CameraControl::ColorEnable, &range));
    EXPECT_FALSE(device->QueryControl(kpl::CameraControl::Hue, &range));

    int32_t value = 1;
    ASSERT_TRUE(device->GetControl(kpl::CameraControl::Contrast, &value));
    EXPECT_EQ(value, 30); // the default until set
    // Values are clamped and brought to the step, as a driver does; another process sees them.
    ASSERT_TRUE(device->SetControl(kpl::CameraControl::Contrast, 57));
    ASSERT_TRUE(kpl::OpenCameraDevice(Node())->GetControl(kpl::CameraControl::Contrast, &value));
    EXPECT_EQ(value, 50);
    ASSERT_TRUE(device->SetControl(kpl::CameraControl::Brightness, 1000));
    ASSERT_TRUE(device->GetControl(kpl::CameraControl::Brightness, &value));
    EXPECT_EQ(value, 64);
}

TEST_F(SimCamera, EachSizeTakesItsShortestInterval)
{
    struct Case {
        const char* line;
        uint32_t num, den; // 0/0: the line gives no format
    };
    const Case cases[] = {
        {"format 1600 1200 1/5 1/15 2/45", 2, 45}, // 2/45 s is shorter than 1/15 s
        {"format 1600 1200 2/45 1/5", 2, 45},      // the order does not matter
        {"format 640 480 1/30", 1, 30},
        {"format 640 480 1/30 1/0 1/60", 1, 60},   // an interval over 0 is skipped
        {"format 640 480", 0, 0},                  // no interval
        {"format 0 480 1/30", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Write("camera.txt", std::string(c.line) + "\n");
        const auto formats = kpl::OpenCameraDevice(Node())->Formats();
        if (c.den == 0) {
            EXPECT_TRUE(formats.empty());
            continue;
        }
        ASSERT_EQ(formats.size(), 1u);
        EXPECT_EQ(formats[0].intervalNum, c.num);
        EXPECT_EQ(formats[0].intervalDen, c.den);
    }
}

// Two folders are two cameras with keys of their own, each streaming on its own lock.
TEST_F(SimCamera, TwoFoldersAreTwoCameras)
{
    std::string second = ::testing::TempDir() + "simcam2.XXXXXX";
    ASSERT_NE(mkdtemp(second.data()), nullptr);
    std::ofstream(second + "/camera.txt") << "format 160 120 1/30\n";
    EnvGuard both("KAVRA_SIM_CAMERA", m_folder + ":" + second);

    auto cameras = kpl::ListDocumentCameras();
    ASSERT_EQ(cameras.size(), 1u); // the second is not attached yet
    std::atomic<int> changes{0};
    auto watch = kpl::WatchDocumentCameras([&] { ++changes; });
    ASSERT_NE(watch, nullptr);
    std::ofstream(second + "/present") << "";
    for (int i = 0; i < 300 && changes < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(changes, 1);
    cameras = kpl::ListDocumentCameras();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0].devnode, m_folder);
    EXPECT_EQ(cameras[1].devnode, second);
    EXPECT_EQ(cameras[1].key, "vid_08d3&pid_0004&sim-1");
    ASSERT_NE(kpl::OpenCameraDevice(cameras[1]), nullptr);
    EXPECT_EQ(kpl::OpenCameraDevice(cameras[1])->Formats().size(), 1u);
    EXPECT_EQ(kpl::OpenCameraDevice({"vid_08d3&pid_0004&other", second + "x"}), nullptr);

    int error = 0;
    auto first = kpl::StartCameraStream(cameras[0], {160, 120, 1, 30}, [](const uint8_t*, size_t, int, int) {}, &error);
    ASSERT_NE(first, nullptr) << error;
    auto other = kpl::StartCameraStream(cameras[1], {160, 120, 1, 15}, [](const uint8_t*, size_t, int, int) {}, &error);
    ASSERT_NE(other, nullptr) << error;
    std::ifstream chosen(second + "/stream.format");
    std::string line;
    std::getline(chosen, line);
    EXPECT_EQ(line, "160 120 1/15");

    other.reset();
    std::filesystem::remove(second + "/present");
    for (int i = 0; i < 300 && changes < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(kpl::ListDocumentCameras().size(), 1u);
    watch.reset();
    std::filesystem::remove_all(second);
}

TEST_F(SimCamera, ExtensionCommandsAreLoggedAndTheStatusIsRead)
{
    auto device = kpl::OpenCameraDevice(Node());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->HasExtensionUnit());
    const uint8_t lights[4] = {0x01, 0x09, 0x03, 0x00};
    const uint8_t query[4] = {0x02, 0x09, 0x00, 0xFF};
    ASSERT_TRUE(device->ExtensionSet(lights));
    ASSERT_TRUE(device->ExtensionSet(query));
    EXPECT_EQ(Read("commands.log"), std::to_string(getpid()) + " 0x030901\n");

    uint8_t data[4] = {};
    ASSERT_TRUE(device->ExtensionGet(data));
    EXPECT_EQ(data[2], 0); // no status file
    Write("status", "0x85");
    ASSERT_TRUE(device->ExtensionGet(data));
    EXPECT_EQ(data[2], 0x85);
    Write("status", "fail");
    EXPECT_FALSE(device->ExtensionGet(data));
    Write("camera.txt", "noxu\n");
    EXPECT_FALSE(kpl::OpenCameraDevice(Node())->HasExtensionUnit());
}

TEST_F(SimCamera, StreamDeliversWholePicturesAndIsExclusive)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<size_t> sizes;
    int width = 0;
    int error = 0;
    kpl::CameraFormat format{160, 120, 1, 30};
    auto stream = kpl::StartCameraStream(
        Node(), format,
        [&](const uint8_t*, size_t size, int w, int) {
            std::lock_guard lock(mutex);
            sizes.push_back(size);
            width = w;
            arrived.notify_all();
        },
        &error);
    ASSERT_NE(stream, nullptr) << error;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return sizes.size() >= 2; }));
        EXPECT_EQ(sizes[0], 160u * 120u * 2u);
        EXPECT_EQ(width, 160);
    }
    // The lock is per open file: a second stream, as another process's, is refused.
    EXPECT_EQ(kpl::StartCameraStream(Node(), format, [](const uint8_t*, size_t, int, int) {}, &error), nullptr);
    EXPECT_EQ(error, EBUSY);
    stream.reset();
    auto again = kpl::StartCameraStream(Node(), format, [](const uint8_t*, size_t, int, int) {}, &error);
    EXPECT_NE(again, nullptr) << error;
}

// A source file shorter than the preview starts again at its end, at the camera's pace: six
// pictures (0.2 s at 30 a second) keep coming for five seconds, in their order.
TEST_F(SimCamera, AShortSourceFileIsLooped)
{
    constexpr size_t kPicture = 160u * 120u * 2u;
    {
        std::ofstream raw(m_folder + "/six.yuv", std::ios::binary);
        for (int picture = 0; picture < 6; ++picture) raw << std::string(kPicture, static_cast<char>(16 + 30 * picture));
    }
    Write("camera.txt", "format 160 120 1/30\nsource " + m_folder + "/six.yuv\n");
    std::mutex mutex;
    std::vector<uint8_t> firstBytes;
    std::chrono::steady_clock::time_point last;
    int error = 0;
    auto stream = kpl::StartCameraStream(
        Node(), {160, 120, 1, 30},
        [&](const uint8_t* data, size_t size, int, int) {
            std::lock_guard lock(mutex);
            if (size == kPicture) firstBytes.push_back(data[0]);
            last = std::chrono::steady_clock::now();
        },
        &error);
    ASSERT_NE(stream, nullptr) << error;
    std::this_thread::sleep_for(5s);
    std::lock_guard lock(mutex);
    // 150 at the camera's pace; a loaded machine may hand out fewer, never more.
    EXPECT_GE(firstBytes.size(), 100u);
    EXPECT_LE(firstBytes.size(), 160u);
    EXPECT_LT(std::chrono::steady_clock::now() - last, 1s) << "the pictures stopped";
    for (size_t i = 0; i < firstBytes.size(); ++i) ASSERT_EQ(firstBytes[i], 16 + 30 * (i % 6)) << i;
}

TEST_F(SimCamera, WatchReportsArrivalAndRemoval)
{
    std::atomic<int> changes{0};
    auto watch = kpl::WatchDocumentCameras([&] { ++changes; });
    ASSERT_NE(watch, nullptr);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(changes, 0);
    std::filesystem::remove(m_folder + "/present");
    for (int i = 0; i < 100 && changes < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(changes, 1);
    Write("present", "");
    for (int i = 0; i < 100 && changes < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(changes, 2);
    watch.reset();
}

} // namespace
