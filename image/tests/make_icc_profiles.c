/* make_icc_profiles DIR: ICC profiles for the colour fixtures, built with
   Little CMS: sRGB, a Display P3 RGB profile, a grey profile of gamma 2.2,
   and a CMYK profile made from a naive CMYK-to-Lab table. */
#include <lcms2.h>
#include <stdio.h>
#include <string.h>

/* Takes over the profile: it is closed here whether or not the write worked, so callers pass a
   fresh handle and must not use it again. A null profile counts as a failed write. The 0 or 1
   returned is OR-ed into the exit status by main. */
static int save(cmsHPROFILE p, const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  int ok = p && cmsSaveProfileToFile(p, path);
  if (p) cmsCloseProfile(p);
  if (!ok) fprintf(stderr, "make_icc_profiles: cannot write %s\n", path);
  return ok ? 0 : 1;
}

/* Sampler run at each node of the table. With full cyan and no other ink, in[0] is 65535 and the
   rest 0, so rgb is (0, 1, 1) before the transform to Lab. Full black gives (0, 0, 0) whatever the
   other inks. Returning 0 would stop the sampling. */
static int cmyk_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsHTRANSFORM to_lab = (cmsHTRANSFORM)cargo;
  double k = in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  cmsCIELab lab;
  cmsDoTransform(to_lab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

static cmsHPROFILE make_cmyk(void) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* pipe = cmsPipelineAlloc(NULL, 4, 3);
  /* Nine grid points for each of four inks make 9 x 9 x 9 x 9 = 6561 nodes of three Lab values. */
  cmsStage* clut = cmsStageAllocCLut16bit(NULL, 9, 4, 3, NULL);
  cmsStageSampleCLut16bit(clut, cmyk_to_lab, to_lab, 0);
  /* The A curves, table and B curves of an lutAtoB tag. */
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(NULL, 4, NULL));
  /* The pipeline owns the table from here, so cmsPipelineFree releases it too. */
  cmsPipelineInsertStage(pipe, cmsAT_END, clut);
  cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
  cmsWriteTag(p, cmsSigAToB0Tag, pipe);
  cmsPipelineFree(pipe);
  cmsMLU* desc = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(desc, "en", "US", "test CMYK");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
  cmsMLUfree(desc);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return p;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* dir = argv[1];
  int bad = 0;
  bad |= save(cmsCreate_sRGBProfile(), dir, "srgb.icc");

  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsToneCurve* g22 = cmsBuildGamma(NULL, 2.2);
  cmsToneCurve* curves[3] = {g22, g22, g22};
  bad |= save(cmsCreateRGBProfile(&d65, &p3, curves), dir, "p3.icc");
  bad |= save(cmsCreateGrayProfile(&d65, g22), dir, "grey.icc");
  /* Both profiles above share this curve, so it is freed after the second is built. */
  cmsFreeToneCurve(g22);
  bad |= save(make_cmyk(), dir, "cmyk.icc");
  return bad;
}
