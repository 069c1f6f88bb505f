// Report template files: what is written reads back the same, malformed and missing files are
// told apart and named, a failed save leaves the old file.

#include "ReportTestSupport.h"
#include "TReportXml.h"
#include "TestProgramFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A template that uses every property with values other than the defaults.
TReportTemplate EveryProperty() {
    // Every value differs from its default, so a field the writer drops or the reader ignores
    // shows up as an inequality after the round trip.
    TReportTemplate t;
    // Quotes, angle brackets and & in the name exercise the escaping of attributes.
    t.Name = QStringLiteral("Every \"property\" <&>");
    t.Page.Paper = QStringLiteral("Custom");
    t.Page.PaperWidth = 123.4;
    t.Page.PaperHeight = 98.7;
    t.Page.Orientation = TReportOrientation::Landscape;
    t.Page.LeftMargin = 1.1;
    t.Page.TopMargin = 2.2;
    t.Page.RightMargin = 3.3;
    t.Page.BottomMargin = 4.4;
    t.DefaultFont.Name = QStringLiteral("DejaVu Serif");
    t.DefaultFont.Size = 7.5;
    TReportBand& data = t.AddBand(TReportBandType::MasterData);
    data.Height = 12.25;
    data.DataSet = QStringLiteral("Other");
    TReportText text;
    text.Name = QStringLiteral("Memo7");
    text.Left = 0.1;
    text.Top = 0.2;
    text.Width = 33.333;
    text.Height = 4.5;
    // Leading and trailing spaces, a newline, a tab, markup-like text and non-ASCII letters must
    // all survive being written as an attribute and read back.
    text.Text = QStringLiteral("  two\nlines, \"quoted\" <b>&amp; ünïcödé\t[VALUE|number=2]  ");
    text.Font = {QStringLiteral("DejaVu Sans Mono"), 11.5, true, true, true, true, QColor(0x12, 0x34, 0x56)};
    text.HAlign = TReportHAlign::Justify;
    text.VAlign = TReportVAlign::Bottom;
    text.Frame = {true, false, true, false, 0.35, QColor(0xAB, 0xCD, 0xEF)};
    text.Fill = QColor(0xFE, 0xDC, 0xBA);
    text.WordWrap = false;
    data.Texts << text;
    TReportBand& footer = t.AddBand(TReportBandType::PageFooter);
    // A height of 0 must read back as 0.
    footer.Height = 0;
    TReportBand& title = t.AddBand(TReportBandType::ReportTitle); // added out of order: sorted in
    title.Height = 30;
    // A text with only its name set checks that a text left at its defaults survives too.
    TReportText empty;
    empty.Name = QStringLiteral("Empty");
    title.Texts << empty;
    return t;
}

} // namespace

TEST(ReportTemplateFile, WhatIsWrittenReadsBackTheSame) {
    TTestProgramFolder folder;
    // The cases cover the fixture, the full template, a new report and a default-constructed
    // template.
    const TReportTemplate cases[] = {LoadFixture(QStringLiteral("table.fr3")), EveryProperty(),
                                     TReportTemplate::NewReport(), TReportTemplate()};
    for (const TReportTemplate& original : cases) {
        SCOPED_TRACE(original.Name.toStdString());
        // Every case saves to the same path, replacing the previous case's file.
        const QString file = folder.File(QStringLiteral("reports/x.fr3"));
        QString error;
        ASSERT_TRUE(SaveReportTemplate(file, original, &error)) << error.toStdString();
        TReportTemplate loaded;
        const TReportLoadResult r = LoadReportTemplate(file, loaded);
        ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
        // The loaded template must equal the one saved, in full.
        EXPECT_EQ(loaded, original);
        // A second round writes the very same text.
        EXPECT_EQ(WriteReportTemplate(loaded), WriteReportTemplate(original));
    }
    // The bands stand in the order they print, whatever order they were added in.
    const TReportTemplate every = EveryProperty();
    // Three bands were added in the order data, footer, title. The title is listed first and the
    // footer last.
    ASSERT_EQ(every.Bands.size(), 3);
    EXPECT_EQ(every.Bands[0].Type, TReportBandType::ReportTitle);
    EXPECT_EQ(every.Bands[2].Type, TReportBandType::PageFooter);
}

TEST(ReportTemplateFile, ReadsWhatAPersonWrites) {
    // Attributes left out take their defaults; the page's font is the default of its texts; a
    // known paper name gives its size; names of types and choices in any case.
    TReportTemplate t;
    QString error;
    // This XML uses lower-case type and alignment names, a frame list with a space, a paper name
    // with no size, and "orientation" in lower case. That lower-case name is not the Orientation
    // attribute.
    ASSERT_TRUE(
        ReadReportTemplate(R"(<Report><Page Paper="letter" orientation="x" FontName="Serif" FontSize="8"/>
        <Band Type="masterdata" Height="5"><Text Name="A" Text="[X]" HAlign="RIGHT" Frame="top, bottom"/></Band>
        </Report>)",
                           t, &error))
        << error.toStdString();
    EXPECT_EQ(t.Page.Paper, QStringLiteral("Letter"));
    // The Letter width comes from the paper name alone.
    EXPECT_DOUBLE_EQ(t.Page.PaperWidth, 215.9);
    EXPECT_EQ(t.Page.Orientation, TReportOrientation::Portrait) << "unknown attributes are ignored";
    ASSERT_EQ(t.Bands.size(), 1);
    // A band with no DataSet attribute reads frDataSet.
    EXPECT_EQ(t.Bands[0].DataSet, QStringLiteral("frDataSet"));
    const TReportText& a = t.Bands[0].Texts.at(0);
    // The text names no font, so its name and size come from the Page element.
    EXPECT_EQ(a.Font.Name, QStringLiteral("Serif"));
    EXPECT_EQ(a.Font.Size, 8);
    EXPECT_EQ(a.HAlign, TReportHAlign::Right);
    EXPECT_TRUE(a.Frame.Top && a.Frame.Bottom && !a.Frame.Left && !a.Frame.Right);
    // Width was left out, so it equals the width of a new TReportText.
    EXPECT_EQ(a.Width, TReportText().Width);
}

TEST(ReportTemplateFile, MalformedFilesAreRefusedWithTheirNameAndWhatIsWrong) {
    TTestProgramFolder folder;
    const QByteArray band = R"(<Band Type="MasterData" Height="6">)";
    QByteArray manyTexts = "<Report>" + band;
    // The loop runs MaxTexts + 1 times, one text more than allowed.
    for (int i = 0; i <= ReportLimits::MaxTexts; ++i)
        manyTexts += "<Text/>";
    manyTexts += "</Band></Report>";
    // Each limit case is just past its limit: MaxTextLength + 1 characters, or MaxFileBytes spaces
    // plus the tags.
    const struct {
        const char* Case;
        QByteArray Xml;
        const char* Reason;
    } cases[] = {
        {"not XML", "<Report>\n<Band Type=\"PageHeader\">\n<Text Name='a'></Band></Report>",
         "not well-formed XML (line 3"},
        {"empty file", "", "not well-formed XML"},
        {"other root", "<Template/>", "root element is not <Report>"},
        {"newer format", R"(<Report Version="2"/>)", "format version 2 is newer"},
        {"unknown band", R"(<Report><Band Type="Detail"/></Report>)", "Band Type=\"Detail\" is not one of"},
        {"second band", R"(<Report><Band Type="PageHeader"/><Band Type="pageheader"/></Report>)",
         "a second band of type PageHeader"},
        {"text number", "<Report>" + band + R"(<Text Name="M1" Left="1,5"/></Band></Report>)",
         "Report/Band[MasterData]/Text[M1]: Left=\"1,5\" is not a number"},
        {"infinite number", "<Report>" + band + R"(<Text Top="inf"/></Band></Report>)",
         "Top=\"inf\" is not a number"},
        {"negative height", R"(<Report><Band Type="PageFooter" Height="-1"/></Report>)",
         "the height of band PageFooter is -1 mm"},
        {"huge width", "<Report>" + band + R"(<Text Name="W" Width="1e9"/></Band></Report>)",
         "text W on band MasterData: Width is 1e+09 mm"},
        {"font size", "<Report>" + band + R"(<Text Name="F" FontSize="0"/></Band></Report>)", "font size 0"},
        {"font style", "<Report>" + band + R"(<Text FontStyle="BX"/></Band></Report>)",
         "other letters than B, I, U"},
        {"colour", "<Report>" + band + R"(<Text FillColor="#12"/></Band></Report>)",
         "FillColor=\"#12\" is not a colour"},
        // Colour texts Qt takes but the file cannot hold: written back they would change.
        {"colour with alpha", "<Report>" + band + R"(<Text Name="T" FillColor="#e6e6e635"/></Band></Report>)",
         "Report/Band[MasterData]/Text[T]: FillColor=\"#e6e6e635\" is not a colour (#rrggbb or a colour "
         "name)"},
        {"short colour", "<Report>" + band + R"(<Text FontColor="#abc"/></Band></Report>)",
         "FontColor=\"#abc\" is not a colour"},
        {"long colour", "<Report>" + band + R"(<Text FrameColor="#111122223333"/></Band></Report>)",
         "FrameColor=\"#111122223333\" is not a colour"},
        {"transparent", R"(<Report><Page FontColor="transparent"/></Report>)",
         "FontColor=\"transparent\" is not a colour"},
        {"frame side", "<Report>" + band + R"(<Text Frame="Left,Middle"/></Band></Report>)", "names no side"},
        {"flag", "<Report>" + band + R"(<Text WordWrap="maybe"/></Band></Report>)",
         "WordWrap=\"maybe\" is not 0 or 1"},
        {"alignment", "<Report>" + band + R"(<Text VAlign="Middle"/></Band></Report>)",
         "VAlign=\"Middle\" is not one of Top, Center, Bottom"},
        {"paper", R"(<Report><Page Paper="B5"/></Report>)", "Paper=\"B5\" is not one of"},
        {"tiny paper", R"(<Report><Page Paper="Custom" Width="10" Height="100"/></Report>)",
         "smaller than 20 mm"},
        {"margins", R"(<Report><Page LeftMargin="100" RightMargin="108"/></Report>)",
         "the margins leave less than"},
        {"long text",
         "<Report>" + band + "<Text Name=\"L\" Text=\"" + QByteArray(ReportLimits::MaxTextLength + 1, 'x') +
             "\"/></Band></Report>",
         "longer than 10000 characters"},
        {"many texts", manyTexts, "more than 2000 text objects"},
        {"large file", "<Report>" + QByteArray(ReportLimits::MaxFileBytes, ' ') + "</Report>",
         "larger than 1048576 bytes"},
    };
    // The template is preloaded with the fixture before each load, so any partial change by a
    // refused load would show against this sentinel.
    const TReportTemplate sentinel = LoadFixture(QStringLiteral("table.fr3"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Every case overwrites the same file.
        ASSERT_TRUE(folder.WriteFile(QStringLiteral("reports/bad.fr3"), c.Xml));
        TReportTemplate t = sentinel;
        const TReportLoadResult r = LoadReportTemplate(folder.File(QStringLiteral("reports/bad.fr3")), t);
        // The file exists but cannot be used, which is Malformed, not Missing.
        EXPECT_EQ(r.Status, TReportLoadStatus::Malformed);
        // The message names the file with native separators, as a user would see the path.
        EXPECT_TRUE(
            r.Error.contains(QDir::toNativeSeparators(folder.File(QStringLiteral("reports/bad.fr3")))))
            << r.Error.toStdString();
        EXPECT_TRUE(r.Error.contains(QLatin1String(c.Reason))) << r.Error.toStdString();
        EXPECT_EQ(t, sentinel) << "a refused file changes nothing";
    }
}

// Every colour text the reader takes is written back as the same colour, and a colour the file
// cannot hold is not saved.
TEST(ReportTemplateFile, ColoursReadBackAsTheyWereRead) {
    TReportTemplate t;
    QString error;
    // Colour names, mixed-case hex, a name padded with spaces, and an empty fill are all accepted.
    ASSERT_TRUE(ReadReportTemplate(R"(<Report><Band Type="MasterData" Height="6">
        <Text Name="A" FontColor="Navy" FillColor="#E6E6E6" FrameColor=" red "/>
        <Text Name="B" FontColor="#0a0B0c" FillColor="" FrameColor="light blue"/></Band></Report>)",
                                   t, &error))
        << error.toStdString();
    const QByteArray written = WriteReportTemplate(t);
    // Each colour is written as lower-case #rrggbb, whatever form it was read in: Navy as #000080
    // and " red " as #ff0000.
    for (const char* text : {R"(FontColor="#000080")", R"(FillColor="#e6e6e6")", R"(FrameColor="#ff0000")",
                             R"(FontColor="#0a0b0c")", R"(FrameColor="#add8e6")"})
        EXPECT_TRUE(written.contains(text)) << text << "\n" << written.toStdString();
    TReportTemplate back;
    ASSERT_TRUE(ReadReportTemplate(written, back, &error)) << error.toStdString();
    EXPECT_EQ(back, t);
    // Text B's empty FillColor was read as an invalid QColor and stays invalid after writing.
    EXPECT_FALSE(back.Bands[0].Texts[1].Fill.isValid()) << "no fill stays no fill";

    TTestProgramFolder folder;
    TReportTemplate translucent = t;
    // An alpha below 255 has no #rrggbb form, so this fill cannot be written.
    translucent.Bands[0].Texts[0].Fill = QColor(0xE6, 0xE6, 0x35, 0xE6);
    EXPECT_FALSE(SaveReportTemplate(folder.File(QStringLiteral("reports/t.fr3")), translucent, &error));
    // The message names the text, its band and the colour with its alpha.
    EXPECT_TRUE(
        error.contains(QStringLiteral("text A on band MasterData: FillColor is translucent (#e6e6e635)")))
        << error.toStdString();
    // The refused save creates no file at all.
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("reports/t.fr3"))));
}

TEST(ReportTemplateFile, MissingFileReadsAsAnEmptyTemplate) {
    TTestProgramFolder folder;
    // The template starts with bands, so the test can see that a missing file clears it.
    TReportTemplate t = LoadFixture(QStringLiteral("table.fr3"));
    const TReportLoadResult r = LoadReportTemplate(folder.File(QStringLiteral("reports/none.fr3")), t);
    // A missing file gives Missing, an error naming the file, and an empty template.
    EXPECT_EQ(r.Status, TReportLoadStatus::Missing);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("none.fr3\" not found"))) << r.Error.toStdString();
    EXPECT_TRUE(t.Bands.isEmpty());
    // A folder of that name is no template either.
    QDir().mkpath(folder.File(QStringLiteral("reports/folder.fr3")));
    EXPECT_EQ(LoadReportTemplate(folder.File(QStringLiteral("reports/folder.fr3")), t).Status,
              TReportLoadStatus::Malformed);
}

TEST(ReportTemplateFile, FailedSaveLeavesTheOldFile) {
    TTestProgramFolder folder;
    const QString file = folder.File(QStringLiteral("reports/keep.fr3"));
    const TReportTemplate good = LoadFixture(QStringLiteral("table.fr3"));
    QString error;
    // This save gives the bytes that the failed saves are compared against.
    ASSERT_TRUE(SaveReportTemplate(file, good, &error));
    const QByteArray before = folder.ReadFile(QStringLiteral("reports/keep.fr3"));

    TReportTemplate invalid = good;
    // A negative margin makes the template invalid. The save is refused and the file keeps its
    // bytes.
    invalid.Page.LeftMargin = -3;
    EXPECT_FALSE(SaveReportTemplate(file, invalid, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("keep.fr3\" not saved: the left margin is -3 mm")))
        << error.toStdString();
    EXPECT_EQ(folder.ReadFile(QStringLiteral("reports/keep.fr3")), before);

    // A folder in the way of the file, a file in the way of the folder.
    QDir().mkpath(folder.File(QStringLiteral("reports/dir.fr3")));
    // A folder stands at the file's path.
    EXPECT_FALSE(SaveReportTemplate(folder.File(QStringLiteral("reports/dir.fr3")), good, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("dir.fr3\" not saved"))) << error.toStdString();
    // keep.fr3 is a file, so it cannot hold sub.fr3. The refused save leaves keep.fr3 as it was.
    EXPECT_FALSE(SaveReportTemplate(folder.File(QStringLiteral("reports/keep.fr3/sub.fr3")), good, &error));
    EXPECT_EQ(folder.ReadFile(QStringLiteral("reports/keep.fr3")), before);
}
