/*
 * A MuPDF device that splits one content run into two: every drawing call goes unchanged to `list`
 * and, with its matrix followed by `toView` and its scissor or area rectangle mapped the same way,
 * to `target`. NewRecordingDevice fills the device's function table with the forwarders below, and
 * each one recovers its RecordingDevice from the fz_device pointer through Rec. While it forwards,
 * image fills also add their bounds to `images`. Closing this device closes only `list`.
 */
#include "engines/MuPdfRecordingDevice.h"

// The forwarding functions are called from MuPDF's interpreter and may throw
// through it (longjmp): they hold nothing that needs destroying.

namespace {

// `super` must stay the first member: fz_new_derived_device allocates the whole struct, and Rec
// turns an fz_device pointer back into this struct by a plain cast.
struct RecordingDevice {
    fz_device super;
    fz_device* list;
    fz_device* target;
    fz_matrix toView;
    RecordedImages* images;
};

// Nothing may throw through MuPDF's interpreter, so a failed push_back clears `complete` instead.
// From then on no more rectangles are added, so a false `complete` means `rects` holds only some
// of the page's images.
void NoteImage(RecordedImages* images, fz_rect r) noexcept {
    if (!images->complete) {
        return;
    }
    try {
        images->rects.push_back(r);
    } catch (...) {
        images->complete = false;
    }
}

// Only valid for devices made by NewRecordingDevice, whose fz_device sits at offset zero.
RecordingDevice* Rec(fz_device* dev) {
    return reinterpret_cast<RecordingDevice*>(dev);
}

// fz_concat applies `ctm` first, then toView. For example, with ctm a scale by 2 and toView a
// shift of (10,0), the point (1,1) becomes (2,2) and then (12,2).
fz_matrix View(fz_device* dev, fz_matrix ctm) {
    return fz_concat(ctm, Rec(dev)->toView);
}

// An infinite rectangle means no limit, so it is passed on as it is rather than transformed.
fz_rect ViewRect(fz_device* dev, fz_rect r) {
    return fz_is_infinite_rect(r) ? r : fz_transform_rect(r, Rec(dev)->toView);
}

// `target` is left open, because this device only closes the list it feeds.
void CloseDevice(fz_context* ctx, fz_device* dev) {
    fz_close_device(ctx, Rec(dev)->list);
}

// Every forwarder calls `list` first and `target` second. If the list call throws, `target` never
// sees the operation.
void FillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
              fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_fill_path(ctx, Rec(dev)->list, path, evenOdd, ctm, cs, color, alpha, cp);
    fz_fill_path(ctx, Rec(dev)->target, path, evenOdd, View(dev, ctm), cs, color, alpha, cp);
}

void StrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_stroke_path(ctx, Rec(dev)->list, path, st, ctm, cs, color, alpha, cp);
    fz_stroke_path(ctx, Rec(dev)->target, path, st, View(dev, ctm), cs, color, alpha, cp);
}

// The scissor is in the space of the device that receives it, so `target` gets it mapped by
// toView, just as it gets the mapped matrix.
void ClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
              fz_rect scissor) {
    fz_clip_path(ctx, Rec(dev)->list, path, evenOdd, ctm, scissor);
    fz_clip_path(ctx, Rec(dev)->target, path, evenOdd, View(dev, ctm), ViewRect(dev, scissor));
}

void ClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                    fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_path(ctx, Rec(dev)->list, path, st, ctm, scissor);
    fz_clip_stroke_path(ctx, Rec(dev)->target, path, st, View(dev, ctm), ViewRect(dev, scissor));
}

void FillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp) {
    fz_fill_text(ctx, Rec(dev)->list, text, ctm, cs, color, alpha, cp);
    fz_fill_text(ctx, Rec(dev)->target, text, View(dev, ctm), cs, color, alpha, cp);
}

void StrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_stroke_text(ctx, Rec(dev)->list, text, st, ctm, cs, color, alpha, cp);
    fz_stroke_text(ctx, Rec(dev)->target, text, st, View(dev, ctm), cs, color, alpha, cp);
}

void ClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_clip_text(ctx, Rec(dev)->list, text, ctm, scissor);
    fz_clip_text(ctx, Rec(dev)->target, text, View(dev, ctm), ViewRect(dev, scissor));
}

void ClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                    fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_text(ctx, Rec(dev)->list, text, st, ctm, scissor);
    fz_clip_stroke_text(ctx, Rec(dev)->target, text, st, View(dev, ctm), ViewRect(dev, scissor));
}

void IgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_ignore_text(ctx, Rec(dev)->list, text, ctm);
    fz_ignore_text(ctx, Rec(dev)->target, text, View(dev, ctm));
}

void FillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
               fz_color_params cp) {
    fz_fill_shade(ctx, Rec(dev)->list, shade, ctm, alpha, cp);
    fz_fill_shade(ctx, Rec(dev)->target, shade, View(dev, ctm), alpha, cp);
}

void FillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
               fz_color_params cp) {
    // An image fills the unit square mapped by `ctm`, so this is its bounding box in list space,
    // not view space. For example, a scale of (100,50) plus a shift of (20,30) gives
    // (20,30)-(120,80). Image masks are not noted.
    NoteImage(Rec(dev)->images, fz_transform_rect(fz_unit_rect, ctm));
    fz_fill_image(ctx, Rec(dev)->list, image, ctm, alpha, cp);
    fz_fill_image(ctx, Rec(dev)->target, image, View(dev, ctm), alpha, cp);
}

void FillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp) {
    fz_fill_image_mask(ctx, Rec(dev)->list, image, ctm, cs, color, alpha, cp);
    fz_fill_image_mask(ctx, Rec(dev)->target, image, View(dev, ctm), cs, color, alpha, cp);
}

void ClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    fz_clip_image_mask(ctx, Rec(dev)->list, image, ctm, scissor);
    fz_clip_image_mask(ctx, Rec(dev)->target, image, View(dev, ctm), ViewRect(dev, scissor));
}

// Pops reach both devices, so their clip stacks stay the same depth.
void PopClip(fz_context* ctx, fz_device* dev) {
    fz_pop_clip(ctx, Rec(dev)->list);
    fz_pop_clip(ctx, Rec(dev)->target);
}

void BeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
               const float* bc, fz_color_params cp) {
    fz_begin_mask(ctx, Rec(dev)->list, area, luminosity, cs, bc, cp);
    fz_begin_mask(ctx, Rec(dev)->target, ViewRect(dev, area), luminosity, cs, bc, cp);
}

void EndMask(fz_context* ctx, fz_device* dev) {
    fz_end_mask(ctx, Rec(dev)->list);
    fz_end_mask(ctx, Rec(dev)->target);
}

void BeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                int knockout, int blendmode, float alpha) {
    fz_begin_group(ctx, Rec(dev)->list, area, cs, isolated, knockout, blendmode, alpha);
    fz_begin_group(ctx, Rec(dev)->target, ViewRect(dev, area), cs, isolated, knockout, blendmode, alpha);
}

void EndGroup(fz_context* ctx, fz_device* dev) {
    fz_end_group(ctx, Rec(dev)->list);
    fz_end_group(ctx, Rec(dev)->target);
}

// Tile caching is turned off for the target: the list must see every tile's
// content, so the content is never skipped.
int BeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
              fz_matrix ctm, int id) {
    // The list device keeps the real id and may cache the tile, but its return value is thrown
    // away. The target gets id 0, and returning 0 makes the interpreter run each tile's content.
    fz_begin_tile_id(ctx, Rec(dev)->list, area, view, xstep, ystep, ctm, id);
    fz_begin_tile_id(ctx, Rec(dev)->target, area, view, xstep, ystep, View(dev, ctm), 0);
    return 0;
}

void EndTile(fz_context* ctx, fz_device* dev) {
    fz_end_tile(ctx, Rec(dev)->list);
    fz_end_tile(ctx, Rec(dev)->target);
}

void RenderFlags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, Rec(dev)->list, set, clear);
    fz_render_flags(ctx, Rec(dev)->target, set, clear);
}

void SetDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    fz_set_default_colorspaces(ctx, Rec(dev)->list, cs);
    fz_set_default_colorspaces(ctx, Rec(dev)->target, cs);
}

void BeginLayer(fz_context* ctx, fz_device* dev, const char* name) {
    fz_begin_layer(ctx, Rec(dev)->list, name);
    fz_begin_layer(ctx, Rec(dev)->target, name);
}

void EndLayer(fz_context* ctx, fz_device* dev) {
    fz_end_layer(ctx, Rec(dev)->list);
    fz_end_layer(ctx, Rec(dev)->target);
}

}  // namespace

fz_device* NewRecordingDevice(fz_context* ctx, fz_device* list, fz_device* target, fz_matrix toView,
                              RecordedImages* images) {
    // No drop_device hook is set, so dropping this device frees only the struct. `list`, `target`
    // and `images` stay the caller's, and all three must outlive the device.
    RecordingDevice* dev = fz_new_derived_device(ctx, RecordingDevice);
    dev->list = list;
    dev->target = target;
    dev->toView = toView;
    dev->images = images;
    // The interpreter sees one set of hints, so a hint requested by either device applies to both.
    dev->super.hints = list->hints | target->hints;
    dev->super.close_device = CloseDevice;
    dev->super.fill_path = FillPath;
    dev->super.stroke_path = StrokePath;
    dev->super.clip_path = ClipPath;
    dev->super.clip_stroke_path = ClipStrokePath;
    dev->super.fill_text = FillText;
    dev->super.stroke_text = StrokeText;
    dev->super.clip_text = ClipText;
    dev->super.clip_stroke_text = ClipStrokeText;
    dev->super.ignore_text = IgnoreText;
    dev->super.fill_shade = FillShade;
    dev->super.fill_image = FillImage;
    dev->super.fill_image_mask = FillImageMask;
    dev->super.clip_image_mask = ClipImageMask;
    dev->super.pop_clip = PopClip;
    dev->super.begin_mask = BeginMask;
    dev->super.end_mask = EndMask;
    dev->super.begin_group = BeginGroup;
    dev->super.end_group = EndGroup;
    dev->super.begin_tile = BeginTile;
    dev->super.end_tile = EndTile;
    dev->super.render_flags = RenderFlags;
    dev->super.set_default_colorspaces = SetDefaultColorspaces;
    dev->super.begin_layer = BeginLayer;
    dev->super.end_layer = EndLayer;
    return &dev->super;
}
