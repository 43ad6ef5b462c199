#include "angle_pid.h"

#include "control.h"
#include "main.h"
#include "sixaxis.h"
#include "util.h"

float apidkp[APIDNUMBER] = {0.018f, 0.018f, 0};
float apidki[APIDNUMBER] = {0, 0, 0};
float aierror[APIDNUMBER];
float apidoutput[APIDNUMBER];

float apid(int x) {
  if (onground) aierror[x] = aierror[x] * 0.8f;

  // Output pinned at a limit while the craft already turns that way: hold the integrator.
  int iwindup = 0;
  if ((apidoutput[x] == OUTLIMIT_FLOAT) && (gyro[x] > 0)) iwindup = 1;
  if ((apidoutput[x] == -OUTLIMIT_FLOAT) && (gyro[x] < 0)) iwindup = 1;

  if (!iwindup) aierror[x] = aierror[x] + angleerror[x] * apidki[x] * looptime;

  limitf(&aierror[x], ITERMLIMIT_FLOAT);

  apidoutput[x] = angleerror[x] * apidkp[x] + aierror[x];

  limitf(&apidoutput[x], OUTLIMIT_FLOAT);

  return apidoutput[x];
}
