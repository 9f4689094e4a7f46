// The camera object on the simulated camera, in a program other than the system program: the
// percent mapping, the format choice, Open and Close with their vendor commands, pictures,
// rotation, freezing, the status poll and a broken extension unit.
#include "CamFeedTest.h"

namespace camfeed_test {
namespace {

TEST(CameraPercent, MapsOntoTheRangeAndBack)
{
    const kpl::CameraControlRange range{-64, 64, 1, 0};
    const struct {
        float percent;
        int32_t value;
    } cases[] = {{50, 0}, {100, 64}, {150, 64}, {0, -64}, {-5, -64}, {25, -32}, {0.5f, -63}};
    for (const auto& c : cases) EXPECT_EQ(KDCDocumentCameraDeviceImpl::PercentToValue(c.percent, range), c.value) << c.percent;
    EXPECT_FLOAT_EQ(KDCDocumentCameraDeviceImpl::ValueToPercent(0, range), 50);
    EXPECT_FLOAT_EQ(KDCDocumentCameraDeviceImpl::ValueToPercent(64, range), 100);
    EXPECT_FLOAT_EQ(KDCDocumentCameraDeviceImpl::ValueToPercent(-64, range), 0);
    // A range of one value reads 0, not a division by zero.
    EXPECT_EQ(KDCDocumentCameraDeviceImpl::ValueToPercent(7, {7, 7, 1, 7}), 0);
}

using CameraDevice = CamFeedTest;

TEST_F(CameraDevice, OpenTakesTheBestSizeSendsLightsAndTheFirstPictureOnce)
{
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    KDKPtr<KOSString> key;
    camera->GetKey(&key);
    EXPECT_EQ(std::u16string(key->GetBuffer()), u"vid_08d3&pid_0004&sim-0");
    // Outside the system program nothing is captured before Open.
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_TRUE(StreamFree());

    Recorder events;
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(camera->GetEventSource(&source));
    events.Listen(source.Get());
    ASSERT_TRUE(camera->Open());
    // 640 x 480 ranks best among the camera's YUYV sizes.
    EXPECT_EQ(camera->GetResolution().width, 640);
    EXPECT_EQ(camera->GetResolution().height, 480);
    auto* impl = static_cast<KDCDocumentCameraDeviceImpl*>(camera.Get());
    const auto list = impl->Resolutions();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "160X120"); // last to first
    EXPECT_EQ(list[0].index, 2u);
    EXPECT_EQ(list[2].name, "320X240");

    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_NEW_PICTURE, 3, 2));
    EXPECT_FALSE(StreamFree()); // this process streams
    EXPECT_EQ(Commands(), (std::vector<std::string>{"0x030901", "0x300901"}));

    KDKPtr<KGSImage> picture;
    ASSERT_TRUE(camera->GetFrame(&picture));
    ASSERT_TRUE(picture.IsValid());
    EXPECT_EQ(picture->GetWidth(), 640u);
    EXPECT_EQ(picture->GetHeight(), 480u);

    camera->Close();
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(Commands(), (std::vector<std::string>{"0x030901", "0x300901", "0x010901", "0x100901"}));
    EXPECT_TRUE(StreamFree());
}

// The camera lists 1600 x 1200 with several intervals: the stream runs at the shortest.
TEST_F(CameraDevice, SixteenHundredByTwelveHundredIsTakenAtItsShortestInterval)
{
    WriteCamera("format 640 480 1/30\nformat 1600 1200 1/5 2/45 1/15\n");
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    ASSERT_TRUE(camera->Open());
    EXPECT_EQ(camera->GetResolution().width, 1600);
    EXPECT_EQ(camera->GetResolution().height, 1200);
    EXPECT_EQ(Read("stream.format"), "1600 1200 2/45\n");
    camera->Close();
}

// Nobody on the bus holds the camera module, so nobody answers the request for the camera: Open
// asks for the full ten seconds, then takes the camera all the same. (The one slow test.)
TEST_F(CameraDevice, WithoutAnAnswerOpenWaitsTenSecondsAndOpens)
{
    KDCDocumentCameraDeviceImpl::SetHandOverWait(0); // the program's own wait
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(camera->Open());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(KDCDocumentCameraDeviceImpl::kHandOverWaitMs));
    EXPECT_EQ(KDCDocumentCameraDeviceImpl::kHandOverWaitMs, 10000u);
    EXPECT_TRUE(camera->IsOpen());
    EXPECT_FALSE(StreamFree());
    EXPECT_TRUE(WaitForCommand("0x030901"));
    camera->Close();
    EXPECT_TRUE(StreamFree());
}

TEST_F(CameraDevice, PropertiesAsPercentages)
{
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    ASSERT_TRUE(camera->Open());
    // The build read the camera's values back: brightness 0 of (-64, 64), contrast 30 of (0, 100).
    EXPECT_FLOAT_EQ(camera->GetBrightness(), 50);
    EXPECT_FLOAT_EQ(camera->GetContrast(), 30);

    EXPECT_TRUE(camera->SetBrightness(100, false));
    EXPECT_EQ(Read("control.brightness"), "64\n");
    EXPECT_FLOAT_EQ(camera->GetBrightness(), 100);
    EXPECT_TRUE(camera->SetContrast(80, false));
    EXPECT_FLOAT_EQ(camera->GetContrast(), 80);
    camera->ResetPicture();
    EXPECT_FLOAT_EQ(camera->GetBrightness(), 50);
    EXPECT_FLOAT_EQ(camera->GetContrast(), 30);

    // The other properties store the percentage given; a property the camera lacks says so.
    EXPECT_TRUE(camera->SetHue(25));
    EXPECT_EQ(Read("control.hue"), "-20\n");
    EXPECT_FLOAT_EQ(camera->GetHue(), 25);
    EXPECT_FALSE(camera->SetGamma(10));
    EXPECT_FALSE(camera->SetColorEnable(100));
    EXPECT_FALSE(camera->SetReservedProperty(5));
    EXPECT_EQ(camera->GetReservedProperty(), 0);

    // AutoFocus sends its command and keeps the camera's raw focus value.
    Write("control.focus", "200\n");
    EXPECT_TRUE(camera->AutoFocus());
    EXPECT_FLOAT_EQ(camera->GetFocus(), 200);
    EXPECT_TRUE(camera->AutoTune());
    EXPECT_TRUE(camera->SetFeature(1));
    EXPECT_TRUE(camera->SetFeature(0));
    EXPECT_TRUE(camera->SetFeature(2)); // sends nothing
    const std::vector<std::string> sent = Commands();
    const std::vector<std::string> tail(sent.end() - 4, sent.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"0x010900", "0x020900", "0x0C0900", "0x040900"}));
    camera->Close();
}

TEST_F(CameraDevice, RotationAndFreezing)
{
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    auto* impl = static_cast<KDCDocumentCameraDeviceImpl*>(camera.Get());
    const struct {
        int32_t degrees, stored;
    } cases[] = {{-90, 270}, {450, 90}, {360, 0}, {-450, 270}, {180, 180}};
    for (const auto& c : cases) {
        camera->SetRotation(c.degrees);
        EXPECT_EQ(impl->GetRotation(), c.stored) << c.degrees;
    }

    Recorder events;
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(camera->GetEventSource(&source));
    events.Listen(source.Get());
    ASSERT_TRUE(camera->Open());
    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_NEW_PICTURE, 1, 2));
    camera->SetFrozen(true);
    // Pictures already on their way when the camera froze still arrive (later on a loaded
    // machine): wait until none has come for 300 ms; a camera that goes on sending never gets there.
    const auto start = std::chrono::steady_clock::now();
    auto quietSince = start;
    size_t seen = events.Count(1, KDC_CAMERA_NEW_PICTURE);
    while (std::chrono::steady_clock::now() - quietSince < 300ms) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, 10s) << "pictures keep coming while frozen";
        std::this_thread::sleep_for(20ms);
        const size_t now = events.Count(1, KDC_CAMERA_NEW_PICTURE);
        if (now != seen) {
            seen = now;
            quietSince = std::chrono::steady_clock::now();
        }
    }
    events.Clear();
    std::this_thread::sleep_for(200ms);
    camera->SetRotation(90);
    EXPECT_EQ(events.Count(1, KDC_CAMERA_NEW_PICTURE), 0u);
    camera->SetFrozen(false);
    EXPECT_TRUE(events.WaitFor(1, KDC_CAMERA_NEW_PICTURE, 1, 2));
    camera->Close();
}

TEST_F(CameraDevice, StatusButtonsAndABrokenExtensionUnit)
{
    Write("status", "0x80");
    ASSERT_TRUE(manager->Start());
    KDKPtr<KDCDocumentCameraDevice> camera;
    ASSERT_TRUE(FirstCamera(camera));
    Recorder events;
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(camera->GetEventSource(&source));
    events.Listen(source.Get());
    ASSERT_TRUE(camera->Open());
    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_NEW_PICTURE, 1, 2));
    std::this_thread::sleep_for(250ms); // the poll keeps 0x80

    // Without bit 7 a change means nothing.
    Write("status", "0x0A");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.Count(1, KDC_CAMERA_BUTTON), 0u);
    // Freeze button (bit 1), then the rotate button (bit 3).
    Write("status", "0x82");
    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_BUTTON, 1, KDC_CAMERA_BUTTON_FREEZE));
    Write("status", "0x8A");
    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_BUTTON, 1, KDC_CAMERA_BUTTON_ROTATE));
    EXPECT_EQ(events.Count(1, KDC_CAMERA_BUTTON), 2u);
    Write("status", "0xA4");
    EXPECT_TRUE(camera->GetLights());
    EXPECT_TRUE(camera->GetFeature());
    EXPECT_FALSE(camera->GetViewState());

    // A failed read breaks the control for good: one failure event, every bit reads set, and no
    // command goes out any more.
    Write("status", "fail");
    ASSERT_TRUE(events.WaitFor(1, KDC_CAMERA_FAILED, 1, 1));
    Write("status", "0x80");
    const size_t sent = Commands().size();
    EXPECT_TRUE(camera->GetLights());
    EXPECT_TRUE(camera->GetViewState());
    EXPECT_TRUE(camera->GetFeature());
    camera->SetLights(true);
    camera->AutoTune();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Commands().size(), sent);
    EXPECT_EQ(events.Count(1, KDC_CAMERA_FAILED), 1u);
    camera->Close();
}

} // namespace
} // namespace camfeed_test
