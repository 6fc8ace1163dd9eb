/*
 * Draws the program's images in code: each public function makes a CIconPainter at the asked pixel
 * size, draws shapes in its 32-unit space through the painter's helpers, then calls Finish for the
 * bitmap. The painter owns a transparent RGBA image and a graphics context on it. Finish must come
 * last, since it drops the context. Any helper called after it, or when no context could be made,
 * draws nothing and leaves the image transparent.
 */
#include "TarvelIcons.h"

#include <memory>

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/image.h>

#include "Resource.h"

namespace {

// Every image is drawn in a 32 x 32 space and scaled to the asked size.
class CIconPainter {
public:
    explicit CIconPainter(int nSize)
        : m_image(nSize, nSize)
    {
        // The alpha channel is cleared to 0 first, so every pixel no shape covers stays
        // transparent.
        m_image.InitAlpha();
        unsigned char* pAlpha = m_image.GetAlpha();
        std::fill(pAlpha, pAlpha + nSize * nSize, 0);
        m_gc.reset(wxGraphicsContext::Create(m_image));
        if (m_gc) {
            m_gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            // Scaling by nSize / 32 lets all drawing use 32-unit coordinates: at nSize 16 the
            // factor is 0.5 and the point (16, 16) lands on pixel (8, 8).
            m_gc->Scale(nSize / 32.0, nSize / 32.0);
        }
    }

    wxGraphicsContext* gc() { return m_gc.get(); }

    wxBitmap Finish()
    {
        m_gc.reset(); // writes the drawing back into the image
        return wxBitmap(m_image);
    }

    // Rounded boxes and discs are filled with fill and outlined by a 1-unit pen in edge.
    void RoundBox(double x, double y, double w, double h, double r, const wxColour& fill, const wxColour& edge)
    {
        if (!m_gc)
            return;
        m_gc->SetBrush(wxBrush(fill));
        m_gc->SetPen(wxPen(edge, 1));
        m_gc->DrawRoundedRectangle(x, y, w, h, r);
    }

    // cx, cy is the centre and the ellipse fills the 2r square around it, so Disc(16, 16, 14)
    // spans 2 to 30 on both axes.
    void Disc(double cx, double cy, double r, const wxColour& fill, const wxColour& edge)
    {
        if (!m_gc)
            return;
        m_gc->SetBrush(wxBrush(fill));
        m_gc->SetPen(wxPen(edge, 1));
        m_gc->DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
    }

    // Strokes get round caps and joins so thick lines end and bend smoothly.
    void Line(double x1, double y1, double x2, double y2, const wxColour& c, double w)
    {
        if (!m_gc)
            return;
        wxGraphicsPenInfo info(c, w);
        info.Cap(wxCAP_ROUND).Join(wxJOIN_ROUND);
        m_gc->SetPen(m_gc->CreatePen(info));
        m_gc->StrokeLine(x1, y1, x2, y2);
    }

    void Polyline(const wxPoint2DDouble* pts, size_t n, const wxColour& c, double w)
    {
        if (!m_gc)
            return;
        wxGraphicsPenInfo info(c, w);
        info.Cap(wxCAP_ROUND).Join(wxJOIN_ROUND);
        m_gc->SetPen(m_gc->CreatePen(info));
        m_gc->StrokeLines(n, pts);
    }

    // Fills the closed outline of the points with no pen. pts must hold at least one point, since
    // the first is read whatever n is.
    void Polygon(const wxPoint2DDouble* pts, size_t n, const wxColour& fill)
    {
        if (!m_gc)
            return;
        wxGraphicsPath path = m_gc->CreatePath();
        path.MoveToPoint(pts[0]);
        for (size_t i = 1; i < n; ++i)
            path.AddLineToPoint(pts[i]);
        path.CloseSubpath();
        m_gc->SetBrush(wxBrush(fill));
        m_gc->SetPen(*wxTRANSPARENT_PEN);
        m_gc->FillPath(path);
    }

    // Angles are in radians and the arc runs clockwise from a1 to a2; only its stroke is drawn.
    void Arc(double cx, double cy, double r, double a1, double a2, const wxColour& c, double w)
    {
        if (!m_gc)
            return;
        wxGraphicsPath path = m_gc->CreatePath();
        path.AddArc(cx, cy, r, a1, a2, true);
        wxGraphicsPenInfo info(c, w);
        info.Cap(wxCAP_ROUND);
        m_gc->SetPen(m_gc->CreatePen(info));
        m_gc->StrokePath(path);
    }

private:
    wxImage m_image;
    std::unique_ptr<wxGraphicsContext> m_gc;
};

const double kPi = 3.14159265358979;

const wxColour kWhite(255, 255, 255);
const wxColour kBlue(40, 100, 190);
const wxColour kBlueEdge(20, 60, 130);
const wxColour kGreen(46, 160, 67);
const wxColour kGreenEdge(25, 105, 40);
const wxColour kRed(210, 55, 45);
const wxColour kRedEdge(140, 30, 25);
const wxColour kPaper(250, 250, 246);
const wxColour kPaperEdge(120, 130, 140);
const wxColour kInk(90, 100, 115);

// A power symbol on a disc: connect (green) and disconnect (red).
void DrawPower(CIconPainter& p, const wxColour& fill, const wxColour& edge)
{
    p.Disc(16, 16, 14, fill, edge);
    // The arc leaves 0.7 radians free on each side of the top (-pi/2), and the vertical stroke
    // from y 6 to 15 stands in that gap.
    p.Arc(16, 17, 8, -kPi / 2 + 0.7, 3 * kPi / 2 - 0.7, kWhite, 3);
    p.Line(16, 6, 16, 15, kWhite, 3);
}

void DrawSend(CIconPainter& p)
{
    p.RoundBox(2, 2, 28, 28, 5, kBlue, kBlueEdge);
    // The four points make a white arrowhead; the blue line from (16, 18) to the tip at (26, 7)
    // cuts a crease across it.
    const wxPoint2DDouble plane[] = {{7, 16}, {26, 7}, {20, 26}, {16, 18}};
    p.Polygon(plane, 4, kWhite);
    p.Line(16, 18, 26, 7, kBlue, 1.5);
}

void DrawClear(CIconPainter& p)
{
    p.RoundBox(5, 2, 20, 27, 2, kPaper, kPaperEdge);
    // y takes 8, 13 and 18 (23 is past 22), giving three lines; the red disc with its white cross
    // then overlaps the sheet's lower right corner.
    for (int y = 8; y <= 22; y += 5)
        p.Line(9, y, 21, y, kInk, 2);
    p.Disc(23, 23, 7.5, kRed, kRedEdge);
    p.Line(20, 20, 26, 26, kWhite, 2.5);
    p.Line(26, 20, 20, 26, kWhite, 2.5);
}

void DrawSave(CIconPainter& p)
{
    p.RoundBox(3, 3, 26, 26, 3, kBlue, kBlueEdge);
    p.RoundBox(8, 3, 16, 10, 1, wxColour(215, 220, 228), kBlueEdge);
    p.RoundBox(18, 5, 3, 6, 0.5, kBlueEdge, kBlueEdge);
    p.RoundBox(7, 17, 18, 12, 1, kPaper, kBlueEdge);
    p.Line(10, 21, 22, 21, kInk, 1.5);
    p.Line(10, 25, 22, 25, kInk, 1.5);
}

void DrawSaveRealTime(CIconPainter& p)
{
    // Starts from the whole save image and lays a green disc with two white strokes from its
    // centre over the lower right.
    DrawSave(p);
    p.Disc(24, 24, 6.5, kGreen, kGreenEdge);
    p.Line(24, 20.5, 24, 24, kWhite, 1.8);
    p.Line(24, 24, 27, 25.5, kWhite, 1.8);
}

void DrawDetect(CIconPainter& p)
{
    p.RoundBox(2, 4, 28, 24, 4, kPaper, kPaperEdge);
    // Points alternate between y 21 and y 11 at equal x, so every edge of the pulse train is
    // vertical.
    const wxPoint2DDouble wave[] = {{5, 21}, {9, 21}, {9, 11}, {14, 11}, {14, 21}, {19, 21}, {19, 11}, {24, 11}, {24, 21}, {27, 21}};
    p.Polyline(wave, sizeof wave / sizeof wave[0], kBlue, 2.5);
}

void DrawUpdate(CIconPainter& p)
{
    p.Disc(16, 16, 14, kGreen, kGreenEdge);
    p.Arc(16, 16, 8, -kPi * 0.9, kPi * 0.35, kWhite, 3);
    const wxPoint2DDouble head[] = {{20, 24}, {27, 21}, {22, 16}};
    p.Polygon(head, 3, kWhite);
}

void DrawAbout(CIconPainter& p)
{
    p.Disc(16, 16, 14, kBlue, kBlueEdge);
    p.Disc(16, 9, 2.5, kWhite, kWhite);
    p.Line(16, 15, 16, 25, kWhite, 4);
}

void DrawApply(CIconPainter& p)
{
    p.Disc(16, 16, 14, kGreen, kGreenEdge);
    const wxPoint2DDouble tick[] = {{9, 16}, {14, 22}, {24, 10}};
    p.Polyline(tick, 3, kWhite, 4);
}

void DrawResistor(CIconPainter& p)
{
    p.RoundBox(2, 2, 28, 28, 5, kPaper, kPaperEdge);
    // The zigzag runs along y 16 from x 3 to 29, swinging between y 10 and 22 from x 8 to 24.
    const wxPoint2DDouble zig[] = {{3, 16}, {8, 16}, {10, 10}, {13, 22}, {16, 10}, {19, 22}, {22, 10}, {24, 16}, {29, 16}};
    p.Polyline(zig, sizeof zig / sizeof zig[0], wxColour(170, 90, 20), 2.5);
}

void DrawFirmware(CIconPainter& p, const wxColour& fill, const wxColour& edge)
{
    p.RoundBox(7, 7, 18, 18, 2, fill, edge);
    // i from 0 to 3 puts c at 10, 14, 18 and 22: four pins per side, each running from the body's
    // edge at 7 or 25 out to 3 or 29.
    for (int i = 0; i < 4; ++i) {
        const double c = 10 + i * 4;
        p.Line(c, 3, c, 7, edge, 2);
        p.Line(c, 25, c, 29, edge, 2);
        p.Line(3, c, 7, c, edge, 2);
        p.Line(25, c, 29, c, edge, 2);
    }
}

void DrawExit(CIconPainter& p)
{
    p.RoundBox(4, 3, 16, 26, 2, kPaper, kPaperEdge);
    p.Line(14, 16, 28, 16, kRed, 3);
    const wxPoint2DDouble head[] = {{29, 16}, {23, 10}, {23, 22}};
    p.Polygon(head, 3, kRed);
}

void DrawPlain(CIconPainter& p)
{
    p.RoundBox(4, 4, 24, 24, 4, kPaper, kPaperEdge);
}

} // namespace

// One painter serves every case. The two device commands share the power symbol and the two
// upgrade commands share the chip shape, told apart only by colour.
wxBitmap GetCommandImage(int nCmdID, int nSize)
{
    CIconPainter p(nSize);
    switch (nCmdID) {
    case ID_DEVICE_OPEN:
        DrawPower(p, kGreen, kGreenEdge);
        break;
    case ID_DEVICE_CLOSE:
        DrawPower(p, kRed, kRedEdge);
        break;
    case ID_SEND_DATA:
        DrawSend(p);
        break;
    case ID_CLEAR_TRACE:
        DrawClear(p);
        break;
    case ID_SAVE_TRACE:
        DrawSave(p);
        break;
    case ID_SAVE_TRACE_RT:
        DrawSaveRealTime(p);
        break;
    case ID_QUICK_SET:
        DrawApply(p);
        break;
    case ID_DETECT_BAUD:
        DrawDetect(p);
        break;
    case ID_SET_RESISTOR:
        DrawResistor(p);
        break;
    case ID_SOFT_UPGRADE:
        DrawFirmware(p, wxColour(200, 225, 250), kBlueEdge);
        break;
    case ID_FW_UPGRADE:
        DrawFirmware(p, wxColour(220, 240, 210), kGreenEdge);
        break;
    case ID_NW_SOFT_UPGRADE:
        DrawUpdate(p);
        break;
    case ID_APP_ABOUT:
        DrawAbout(p);
        break;
    case ID_APP_EXIT:
        DrawExit(p);
        break;
    default:
        DrawPlain(p);
        break;
    }
    return p.Finish();
}

wxBitmap GetProgramImage(int nSize)
{
    CIconPainter p(nSize);
    p.RoundBox(1, 1, 30, 30, 6, kBlue, kBlueEdge);
    // A LIN frame on the bus: a line with a pulse train.
    const wxPoint2DDouble wave[] = {{4, 22}, {8, 22}, {8, 10}, {12, 10}, {12, 22}, {15, 22}, {15, 10}, {21, 10}, {21, 22}, {24, 22}, {24, 10}, {28, 10}};
    p.Polyline(wave, sizeof wave / sizeof wave[0], kWhite, 2.5);
    return p.Finish();
}

wxIcon GetProgramIcon()
{
    wxIcon icon;
    icon.CopyFromBitmap(GetProgramImage(32));
    return icon;
}

wxBitmap GetTraceTabImage(int nSize)
{
    CIconPainter p(nSize);
    p.RoundBox(3, 4, 26, 24, 2, kPaper, kPaperEdge);
    p.RoundBox(3, 4, 26, 6, 2, wxColour(190, 210, 235), kPaperEdge);
    // y takes 15, 19 and 23, three lines under the tinted band across the sheet's top 6 units.
    for (int y = 15; y <= 24; y += 4)
        p.Line(7, y, 25, y, kInk, 2);
    return p.Finish();
}
