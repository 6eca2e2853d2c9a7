/* A native Linux program that draws ASS scripts with Debian's libass, used only as a reference by the
 * renderer's tests and by subbench: it prints the box of what libass draws at given times, or the time it
 * takes to draw a whole script frame by frame. Built by build_libass_oracle.sh. */
#include <ass/ass.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

/* By default libass writes its messages to stderr; installed as the callback, this drops them. */
static void quiet(int level, const char *fmt, va_list args, void *data) {
    (void)level; (void)fmt; (void)args; (void)data;
}

/* The monotonic clock keeps a change of the system time out of a measured span. 2 s and 500000 ns
   give 2000.5. */
static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static ASS_Renderer *make_renderer(ASS_Library *lib, int w, int h) {
    ASS_Renderer *r = ass_renderer_init(lib);
    if (!r) return NULL;
    ass_set_frame_size(r, w, h);
    /* A storage size equal to the frame size tells libass that the video is neither scaled nor
       stretched. */
    ass_set_storage_size(r, w, h);
    /* Font lookup has to be set up before the first frame is drawn. NanumGothic is the family to
       fall back on when a script's own font is not found. */
    ass_set_fonts(r, NULL, "NanumGothic", ASS_FONTPROVIDER_AUTODETECT, NULL, 1);
    return r;
}

/* Pixels whose opacity (coverage times the colour's opacity) reaches `threshold`. */
static void ink_box(ASS_Image *img, int threshold, int box[4]) {
    /* The box starts inside out, so that the first pixel that counts sets all four edges. */
    box[0] = box[1] = 1 << 30;
    box[2] = box[3] = -(1 << 30);
    for (; img; img = img->next) {
        /* The low byte of a libass colour is transparency, 0 being opaque. A low byte of 0x80
           leaves 127, so coverage 200 gives 200 * 127 / 255 = 99: in at threshold 99, out at 100. */
        const int opacity = 255 - (int)(img->color & 0xFF);
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x) {
                if (img->bitmap[y * img->stride + x] * opacity / 255 < threshold) continue;
                const int px = img->dst_x + x, py = img->dst_y + y;
                if (px < box[0]) box[0] = px;
                if (py < box[1]) box[1] = py;
                /* Right and bottom are exclusive: a single pixel at (5, 7) gives the box 5 7 6 8. */
                if (px + 1 > box[2]) box[2] = px + 1;
                if (py + 1 > box[3]) box[3] = py + 1;
            }
    }
    /* Still inside out means that no pixel reached the threshold, or that there was no image at
       all: the box is then four zeros. */
    if (box[2] <= box[0]) box[0] = box[1] = box[2] = box[3] = 0;
}

/* Blends the images into a 32-bit frame as a consumer would, so that the timing includes the blend. */
static void blend(ASS_Image *img, unsigned *frame, int w, int h) {
    for (; img; img = img->next) {
        const unsigned a = 255 - (img->color & 0xFF);
        const unsigned rgb = img->color >> 8;
        for (int y = 0; y < img->h; ++y) {
            const int py = img->dst_y + y;
            /* Images may reach past the frame's edges, so rows here and columns below are clipped
               before the frame is indexed. */
            if (py < 0 || py >= h) continue;
            for (int x = 0; x < img->w; ++x) {
                const int px = img->dst_x + x;
                if (px < 0 || px >= w) continue;
                const unsigned k = img->bitmap[y * img->stride + x] * a / 255;
                if (!k) continue;
                unsigned *d = &frame[py * w + px];
                /* Red and blue are blended in one multiplication. The weights add up to 256, so
                   each product stays within its own 16 bits and blue can't carry into red. */
                const unsigned rb = ((*d & 0xFF00FF) * (256 - k) + (rgb & 0xFF00FF) * k) >> 8;
                const unsigned g = ((*d & 0xFF00) * (256 - k) + (rgb & 0xFF00) * k) >> 8;
                *d = (rb & 0xFF00FF) | (g & 0xFF00) | ((((*d >> 24) * (256 - k)) >> 8) << 24);
            }
        }
    }
}

/* Takes the latest end over all events, since a long early event may outlast the last one. A track
   without events gives 0, and so no frames. */
static long long track_end(ASS_Track *t) {
    long long end = 0;
    for (int i = 0; i < t->n_events; ++i)
        if (t->events[i].Start + t->events[i].Duration > end) end = t->events[i].Start + t->events[i].Duration;
    return end;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s boxes FILE W H THRESHOLD MS...   box of the ink at each time\n"
                "       %s frames FILE W H STEP_MS         ms per frame over the whole script\n"
                "       %s parse FILE                      ms to read the script\n",
                argv[0], argv[0], argv[0]);
        return 2;
    }
    ASS_Library *lib = ass_library_init();
    ass_set_message_cb(lib, quiet, NULL);
    const char *mode = argv[1], *file = argv[2];
    if (!strcmp(mode, "parse")) {
        const double t0 = now_ms();
        ASS_Track *t = ass_read_file(lib, (char *)file, NULL);
        printf("%.2f %d\n", now_ms() - t0, t ? t->n_events : -1);
        if (t) ass_free_track(t);
        ass_library_done(lib);
        return t ? 0 : 1;
    }
    /* Both remaining modes read argv[5], the threshold or the step. */
    if (argc < 6) return 2;
    const int w = atoi(argv[3]), h = atoi(argv[4]);
    ASS_Renderer *r = make_renderer(lib, w, h);
    ASS_Track *t = ass_read_file(lib, (char *)file, NULL);
    if (!r || !t) {
        fprintf(stderr, "cannot read %s\n", file);
        return 1;
    }
    if (!strcmp(mode, "boxes")) {
        const int threshold = atoi(argv[5]);
        for (int i = 6; i < argc; ++i) {
            const long long ms = atoll(argv[i]);
            int box[4];
            /* The image list belongs to the renderer and lasts until its next frame, so it is used
               up at once and not freed here. */
            ink_box(ass_render_frame(r, t, ms, NULL), threshold, box);
            printf("%lld %d %d %d %d\n", ms, box[0], box[1], box[2], box[3]);
        }
    } else if (!strcmp(mode, "frames")) {
        const int step = atoi(argv[5]);
        unsigned *frame = malloc((size_t)w * h * 4);
        const long long end = track_end(t);
        long frames = 0;
        double total = 0; /* drawing and blending only, as subbench times our renderer */
        for (long long ms = 0; ms < end; ms += step, ++frames) {
            /* Each frame starts black with a top byte of 0xFF, which blend lowers towards 0 as ink
               covers the pixel. */
            for (long i = 0; i < (long)w * h; ++i) frame[i] = 0xFF000000u;
            const double t0 = now_ms();
            blend(ass_render_frame(r, t, ms, NULL), frame, w, h);
            total += now_ms() - t0;
        }
        struct rusage ru;
        getrusage(RUSAGE_SELF, &ru);
        /* On Linux ru_maxrss is in kilobytes and is the peak of the whole process, script and
           frame buffer included. */
        printf("%.3f %ld %ld\n", frames ? total / frames : 0.0, frames, ru.ru_maxrss);
        free(frame);
    }
    /* The track and the renderer go before the library they were made from. */
    ass_free_track(t);
    ass_renderer_done(r);
    ass_library_done(lib);
    return 0;
}
