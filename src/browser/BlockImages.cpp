/*
 * Sorts every block kind into one of the families of the header, draws one 16 x 16 glyph per
 * family, and builds a table with one icon per kind. The constructor asks BlockGroup for each
 * kind, and DrawGlyph draws each family's picture in its GroupColour. SpectrumBlockImages holds
 * the single table, built on its first call. Image and MarkerImage only read that table
 * afterwards. The images are plain QImages painted without a window, so building them needs no
 * display.
 */
#include "browser/BlockImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

#include "model/BlockKinds.h"

namespace kv {

// Checks the range first, so no kind outside 0..kBlockKindCount-1 ever reaches RamPageOfKind or
// the switch. Then a RAM-page check runs, and only after that the switch. Each case list names the
// kinds of one family, and every kind that no list names falls to Unknown.
TBlockGroup BlockGroup(int kind) {
  if (kind < 0 || kind >= kBlockKindCount) return TBlockGroup::Unknown;
  // Any kind that RamPageOfKind gives a page of zero or more is Memory before the switch is
  // reached. Such a kind would still be Memory even if a case below put it in another family.
  if (RamPageOfKind(kind) >= 0) return TBlockGroup::Memory;
  switch (kind) {
    case tapeprogramheader:
    case tapeprogramlineheader:
    case tapenumheader:
    case tapealphaheader:
    case tapebyteheader:
    case tapescreensheader:
    case tapecustomheader:
    case mdrprintheader:
    case mdrprogramheader:
    case mdrprogramlineheader:
    case mdrnumheader:
    case mdralphaheader:
    case mdrbyteheader:
    case mdrscreensheader:
    case dskprogramheader:
    case dskprogramlineheader:
    case dsknumheader:
    case dskalphaheader:
    case dskbyteheader:
    case dskscreensheader:
    case dskcustomheader:
    case trdprogramheader:
    case trdprogramlineheader:
    case trdnumheader:
    case trdalphaheader:
    case trdbyteheader:
    case trdscreensheader:
    case trdcustomheader:
    case trdprintheader:
    case mgtprogramheader:
    case mgtprogramlineheader:
    case mgtnumheader:
    case mgtalphaheader:
    case mgtbyteheader:
    case mgtbyteautostartheader:
    case mgtscreensheader:
    case mgtcustomheader:
    case mgt48ksnapshotheader:
    case mgt128ksnapshotheader:
    case mgtopentypeheader:
    case mgtscreensautostartheader:
    case mgtexecuteheader:
    case mgtcreateheader: return TBlockGroup::Header;

    case standardblock:
    case customblock:
    case tzxpuredata:
    case tzxturbodata:
    case tzxc64block:
    case tzxc64turboblock:
    case sltlevelblock:
    case dskheaderless:
    case extendeddatablock:
    case tzxgeneralizeddata:
    case tzxgeneralizeddatablock:
    case tzxdatasymbols:
    case tzxdatastream:
    case pzxdatablock: return TBlockGroup::TapeData;

    case programblock:
    case varsblock:
    case standardloader:
    case standardscreenloader:
    case turboloader:
    case turboscreenloader:
    case betabasicloader:
    case remlinecode:
    case datalinecode: return TBlockGroup::Program;

    case romblock:
    case sysvarblock:
    case channelblock:
    case stacksblock:
    case mcodeblock:
    case szxgeneralsoundrampage:
    case commonrambankinfo:
    case szxplusdromblock:
    case szxZXATASPrampage:
    case szxcompactflashrampage:
    case szxtimexrampage: return TBlockGroup::Memory;

    case warajevotonesampleblock:
    case tzxpuretone:
    case tzxpulsesequence:
    case tzxdirectrecording:
    case cswrecordingblock:
    case tzxgeneralizedsync:
    case tzxpilotsyncsymbols:
    case tzxpilotsyncdatastream:
    case cswsetsignallevel:
    case tzxgenericpulses: return TBlockGroup::Signal;

    case tzxpauseblock:
    case tzxstopblock:
    case tzxstoptape48kblock:
    case pzxpauseblock: return TBlockGroup::Pause;

    case tzxtextblock:
    case tzxmessageblock:
    case tzxhardwareblock:
    case tzxemulationblock:
    case tzxcustominfoblock:
    case tzxpoketrainerlist:
    case tzxtrainerblock:
    case tzxpokeblock:
    case tzxasciiblock:
    case tzxscrivelblock:
    case szxcreatorblock:
    case commonversioninfo:
    case commonfiletypeinfo:
    case commonfileinfo:
    case imageformatdescription:
    case metablock:
    case commondescription:
    case quillmarkdocument:
    case mappositiondata: return TBlockGroup::Info;

    case tzxarchiveblock: return TBlockGroup::ArchiveInfo;

    case screensblock:
    case udgblock:
    case tzxpictureblock:
    case tzxseparatescreensblock:
    case colouredcharmap:
    case transparentcharmap:
    case ulapluspalette:
    case timexhicolorscreensblock:
    case timexhiresscreensblock:
    case ctileblock:
    case mltscreensblock:
    case btileblock:
    case pixelsscreenblock: return TBlockGroup::Picture;

    case tzxsnapshotblock:
    case szxmultifaceblock:
    case szxinterface2block:
    case szxinterface1block:
    case szxbeta128block:
    case szxgeneralsoundblock:
    case reg1info:
    case reg2info:
    case reg3info:
    case pcinfo:
    case iminfo:
    case iff1info:
    case iff2info:
    case borderinfo:
    case rreginfo:
    case ldirinfo:
    case videosyncinfo:
    case z80switch:
    case joystickmap:
    case joystickinfo:
    case out7ffdinfo:
    case outfffdinfo:
    case ayregsinfo:
    case hardwaretype:
    case sempokeinfo:
    case semswitch:
    case snaswitch:
    case spswitch:
    case zxswitch:
    case rawswitch:
    case szxswitch:
    case szxoutfeinfo:
    case szxmicrospeechinfo:
    case szxspecdruminfo:
    case szxkeyboardspecialinfo:
    case szxjoystickspecialinfo:
    case szxmouseinfo:
    case szxplus3info:
    case szxtimexCLDregsinfo:
    case szxgschannelvolumes:
    case szxgschanneloutputs:
    case szxcovoxinfo:
    case out1ffdinfo:
    case outeff7info:
    case state74ls259info:
    case szxplusdinfo:
    case szxsimpleideinfo:
    case szxZXATASPblock:
    case szxcompactflash:
    case ulaplusreginfo:
    case outffinfo: return TBlockGroup::Snapshot;

    case szxembeddedtapeblock:
    case szxlinkedtapeblock:
    case szxlinkedcartridgeblock:
    case szxlinkeddskblock:
    case szxembeddedbeta128diskblock:
    case szxlinkedbeta128diskblock:
    case writeprotection:
    case volumelabel:
    case commondiskcreatorinfo:
    case commondisktypeinfo:
    case commondisksidesinfo:
    case commondisktracksinfo:
    case commondisksectorinfo:
    case commondiskblocksinfo:
    case commondiskreservedinfo:
    case commondiskfatinfo:
    case dskformat_180k_plus3:
    case dskformat_720k_plus3:
    case dskformat_180k_CPCdata:
    case dskformat_180k_CPCsystem:
    case trdformat_ds80tracks:
    case trdformat_ds40tracks:
    case trdformat_ss80tracks:
    case trdformat_ss40tracks:
    case szxembeddedplusdiskblock:
    case szxlinkedplusdiskblock:
    case mgtformat:
    case imgformat:
    case mgtunidossubdir:
    case mgtsamfile:
    case filecontent: return TBlockGroup::Disk;

    case tzxgroupstartblock:
    case tzxgroupendblock:
    case tzxjumpblock:
    case tzxloopstartblock:
    case tzxloopendblock:
    case tzxcallblock:
    case tzxreturnblock:
    case tzxselectionblock:
    case tzxskipblock:
    case sltborderblock:
    case browsepoint: return TBlockGroup::Structure;

    // Unknown is also the family whose glyph stands for any kind left out of the lists above. A
    // new kind therefore shows the question mark until it is added to a list.
    default: return TBlockGroup::Unknown;  // noblock, broken headers and blocks, fragments
  }
}

namespace {

// The table of glyphs is indexed by the family's enum value. This count needs Unknown to be 0 and
// Structure to be the last family. A family added after Structure without changing this line would
// index past the array in the constructor.
constexpr int kGroupCount = static_cast<int>(TBlockGroup::Structure) + 1;

// The fill colour of a family. DrawGlyph derives the outline colour from it with darker(150).
QColor GroupColour(TBlockGroup group) {
  switch (group) {
    case TBlockGroup::TapeData: return QColor(0x1f, 0x5f, 0xbf);
    case TBlockGroup::Header: return QColor(0xd0, 0x70, 0x00);
    case TBlockGroup::Program: return QColor(0x1e, 0x8c, 0x2e);
    case TBlockGroup::Memory: return QColor(0x7a, 0x3d, 0xb8);
    case TBlockGroup::Signal: return QColor(0x00, 0x8b, 0x8b);
    case TBlockGroup::Pause: return QColor(0x4a, 0x6a, 0x8a);
    case TBlockGroup::Info: return QColor(0x8a, 0x6d, 0x00);
    case TBlockGroup::ArchiveInfo: return QColor(0xd4, 0xa0, 0x00);
    case TBlockGroup::Picture: return QColor(0xc8, 0x28, 0x6e);
    case TBlockGroup::Snapshot: return QColor(0xc0, 0x39, 0x2b);
    case TBlockGroup::Disk: return QColor(0x34, 0x49, 0x5e);
    case TBlockGroup::Structure: return QColor(0x6b, 0x8e, 0x23);
    case TBlockGroup::Unknown: break;
  }
  // Unknown comes here, and so does any value outside the enum: a neutral grey.
  return QColor(0x90, 0x90, 0x90);
}

// Lets the glyphs write polygons as brace lists of points.
QPolygonF Polygon(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

// One glyph on a transparent 16 x 16 image. Coordinates on half pixels keep one-pixel
// outlines sharp.
QImage DrawGlyph(TBlockGroup group) {
  // Starts fully transparent, so only the drawn shapes cover the list's background. The
  // premultiplied format is the one QPainter draws into fastest.
  QImage image(TSpectrumBlockImages::kSize, TSpectrumBlockImages::kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor colour = GroupColour(group);
  const QColor dark = colour.darker(150);
  const QColor paper(0xff, 0xff, 0xff);
  const QPen outline(dark, 1.0);

  // Each case paints its shapes in order, and later shapes cover earlier ones. Swapping steps
  // inside a case changes what stays visible.
  switch (group) {
    case TBlockGroup::TapeData: {  // a cassette
      p.setPen(outline);
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xe8, 0xf0, 0xff));
      p.drawRect(QRectF(3, 5, 10, 5));
      p.setBrush(dark);
      p.drawEllipse(QPointF(5.5, 7.5), 1.7, 1.7);
      p.drawEllipse(QPointF(10.5, 7.5), 1.7, 1.7);
      // The trapezium below the window is the tape's head opening. It overlaps the lower rim of
      // the body, which is drawn first.
      p.drawPolygon(Polygon({{4, 14}, {5.5, 11.5}, {10.5, 11.5}, {12, 14}}));
      break;
    }
    case TBlockGroup::Header: {  // a label card with a coloured band
      p.setPen(QPen(colour, 1.0));
      p.setBrush(paper);
      p.drawRect(QRectF(1.5, 2.5, 13, 11));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawRect(QRectF(1.5, 2.5, 13, 4));
      p.setPen(QPen(dark, 1.0));
      p.drawLine(QPointF(4, 9.5), QPointF(12, 9.5));
      p.drawLine(QPointF(4, 11.5), QPointF(9.5, 11.5));
      break;
    }
    case TBlockGroup::Program: {  // a listing: line numbers and statements
      p.setPen(QPen(dark, 1.0));
      p.setBrush(paper);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      const std::array<double, 4> ends{12.5, 10.5, 12.0, 9.0};
      for (int i = 0; i < 4; ++i) {
        // Four lines, 2.7 pixels apart: y is 4.0, 6.7, 9.4 and 12.1. Each line has a short thick
        // line number at x 3.5..5.5 and a thin statement from x 7. The statement ends at the
        // matching entry of ends, which gives the listing its ragged right edge.
        const double y = 4.0 + 2.7 * i;
        p.setPen(QPen(colour, 1.6));
        p.drawLine(QPointF(3.5, y), QPointF(5.5, y));
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0));
        p.drawLine(QPointF(7, y), QPointF(ends[static_cast<size_t>(i)], y));
      }
      break;
    }
    case TBlockGroup::Memory: {  // a chip with its pins
      p.setPen(QPen(colour, 1.0));
      // The pins are full lines across the whole image, drawn before the body. The square at
      // 3.5..12.5 then covers their middles, so only the ends show on all four sides.
      for (double at : {5.5, 8.0, 10.5}) {
        p.drawLine(QPointF(at, 1), QPointF(at, 15));
        p.drawLine(QPointF(1, at), QPointF(15, at));
      }
      p.setPen(outline);
      p.setBrush(colour);
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      p.setPen(Qt::NoPen);
      p.setBrush(paper);
      p.drawEllipse(QPointF(5.5, 5.5), 0.9, 0.9);
      break;
    }
    case TBlockGroup::Signal: {  // a square wave
      // Turned off so that the two-pixel lines on whole-pixel corners fill exact pixel columns and
      // rows. With antialiasing they would blur into three-pixel greys. The square cap and mitre
      // join keep the corners of the wave square.
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(Polygon({{1, 12}, {4, 12}, {4, 4}, {8, 4}, {8, 12}, {12, 12}, {12, 4}, {14, 4}}));
      break;
    }
    case TBlockGroup::Pause: {  // two bars
      p.setPen(outline);
      p.setBrush(colour);
      p.drawRect(QRectF(3.5, 2.5, 3, 11));
      p.drawRect(QRectF(9.5, 2.5, 3, 11));
      break;
    }
    case TBlockGroup::Info: {  // a page with a folded corner and lines of text
      p.setPen(QPen(colour, 1.0));
      p.setBrush(paper);
      // The page's outline cuts the top-right corner from (10.5,1.5) to (13.5,4.5). The next
      // triangle fills that cut as the folded flap.
      p.drawPolygon(Polygon({{2.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {2.5, 14.5}}));
      p.setBrush(colour);
      p.drawPolygon(Polygon({{10.5, 1.5}, {10.5, 4.5}, {13.5, 4.5}}));
      for (double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
      break;
    }
    case TBlockGroup::ArchiveInfo: {  // an "i" in a round badge
      p.setPen(outline);
      p.setBrush(colour);
      // The ellipse fills the whole 16 x 16 square. The dot and the stem of the "i" are then cut
      // out of it in the paper colour.
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setPen(Qt::NoPen);
      p.setBrush(paper);
      p.drawEllipse(QPointF(8, 4.5), 1.5, 1.5);
      p.drawRect(QRectF(6.8, 6.8, 2.4, 6.4));
      break;
    }
    case TBlockGroup::Picture: {  // a framed landscape under a sun
      p.setPen(QPen(colour, 1.0));
      p.setBrush(QColor(0xdc, 0xee, 0xff));
      p.drawRect(QRectF(0.5, 2.5, 15, 11));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xf0, 0xc0, 0x00));
      p.drawEllipse(QPointF(11.5, 5.8), 1.8, 1.8);
      p.setBrush(colour);
      p.drawPolygon(Polygon({{1, 13}, {6, 6.5}, {9, 10}, {11, 8}, {15, 13}}));
      break;
    }
    case TBlockGroup::Snapshot: {  // a camera
      p.setPen(Qt::NoPen);
      p.setBrush(dark);
      // The viewfinder is drawn first. The body from y 4.5 covers its lower half, so only a bump
      // shows above the camera.
      p.drawRect(QRectF(5, 2.5, 5, 2.5));
      p.setPen(outline);
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(0.5, 4.5, 15, 9.5), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      p.setBrush(paper);
      p.drawEllipse(QPointF(8, 9.25), 3.2, 3.2);
      p.drawRect(QRectF(12, 6, 2, 1.5));
      p.setBrush(dark);
      p.drawEllipse(QPointF(8, 9.25), 1.7, 1.7);
      break;
    }
    case TBlockGroup::Disk: {  // a floppy disk
      p.setPen(QPen(dark, 1.0));
      p.setBrush(colour);
      p.drawPolygon(Polygon({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}}));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xd0, 0xd0, 0xd0));
      // The grey shutter, then the coloured window inside it, then the white label lower down.
      // Each shape is painted over the disk body.
      p.drawRect(QRectF(4.5, 2, 6.5, 4.5));
      p.setBrush(colour);
      p.drawRect(QRectF(8.5, 2.8, 1.5, 3));
      p.setBrush(paper);
      p.drawRect(QRectF(3.5, 8.5, 9, 5.5));
      break;
    }
    case TBlockGroup::Structure: {  // an arrow that turns: jumps, loops, groups
      p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      p.setBrush(Qt::NoBrush);
      QPainterPath path;
      path.moveTo(4, 1.5);
      path.lineTo(4, 10);
      path.lineTo(10.5, 10);
      // Only a line path with no brush, so the corner stays open. The filled triangle that follows
      // is the arrow head at the path's end.
      p.drawPath(path);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPolygon(Polygon({{10, 5.5}, {15, 10}, {10, 14.5}}));
      break;
    }
    case TBlockGroup::Unknown: {  // a question mark in a ring
      p.setPen(QPen(colour, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      // Two cubic curves make the hook of the question mark and end at (8,10) above the dot. The
      // round cap softens both of its ends.
      QPainterPath hook;
      hook.moveTo(5.8, 6.3);
      hook.cubicTo(5.8, 3.4, 10.2, 3.4, 10.2, 6.0);
      hook.cubicTo(10.2, 7.7, 8.0, 8.0, 8.0, 10.0);
      p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawPath(hook);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(8, 12.3), 1.1, 1.1);
      break;
    }
  }
  // The painter is still open on the image at this point; it is released when the function
  // returns.
  return image;
}

}  // namespace

// empty_ answers every kind that is out of range. It is a transparent square of the same size, so
// callers can always draw what they get back.
TSpectrumBlockImages::TSpectrumBlockImages() : empty_(kSize, kSize, QImage::Format_ARGB32_Premultiplied) {
  empty_.fill(Qt::transparent);
  // One drawing per family; the kinds share it (QImage copies share their pixels).
  std::array<QImage, kGroupCount> glyphs;
  // Each family is drawn exactly once, kGroupCount drawings in all, whatever the number of kinds.
  for (int g = 0; g < kGroupCount; ++g) glyphs[static_cast<size_t>(g)] = DrawGlyph(static_cast<TBlockGroup>(g));
  images_.reserve(kBlockKindCount);
  // images_ is indexed by kind. After this loop Count() equals kBlockKindCount, and each entry is
  // a copy of its family's glyph.
  for (int kind = 0; kind < kBlockKindCount; ++kind)
    images_.push_back(glyphs[static_cast<size_t>(BlockGroup(kind))]);
}

const QImage& TSpectrumBlockImages::Image(int kind) const {
  // Anything from a negative number up to Count() or beyond gets the transparent image, never an
  // index out of range.
  return kind >= 0 && kind < Count() ? images_[static_cast<size_t>(kind)] : empty_;
}

// The icon of tzxarchiveblock. The switch puts that kind in ArchiveInfo, so the marker is the
// round "i" badge.
const QImage& TSpectrumBlockImages::MarkerImage() const { return Image(tzxarchiveblock); }

const TSpectrumBlockImages& SpectrumBlockImages() {
  // A function-local static: it is built on the first call, and C++ makes that first build happen
  // once even when several threads call at the same moment.
  static const TSpectrumBlockImages images;
  return images;
}

}  // namespace kv
