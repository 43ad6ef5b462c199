#include "pid.h"

#include "control.h"
#include "main.h"
#include "sixaxis.h"
#include "util.h"

// The integral takes the mean of this and the last integrated error, and the
// derivative acts on the measured rate over two samples.
#define MIDPOINT_RULE_INTEGRAL
#define NEW_DTERM

float pidkp[3] = {0.16f, 0.16f, 0.4f};
float pidki[3] = {1.5f, 1.5f, 5.0f};
float pidkd[3] = {0.8f, 0.8f, 0.5f};
const float outlimit[3] = {0.8f, 0.8f, 0.4f};
const float integrallimit[3] = {0.8f, 0.8f, 0.4f};

float ierror[3];
float pidoutput[3];
float timefactor;

static float lasterror[3];      // error of the last step that integrated
static float lastratexx[3][2];  // gyro of the previous call and of the call before

// The one division of the step: pid() multiplies by timefactor.
void pid_precalc(void) { timefactor = 0.0032f / looptime; }

float pid(int x) {
  // On the ground the integrator bleeds off instead of winding up.
  if (onground) ierror[x] = ierror[x] * 0.8f;

  // Output pinned at a limit with the error still pushing that way: hold the integrator.
  int iwindup = 0;
  if ((pidoutput[x] == outlimit[x]) && (error[x] > 0)) iwindup = 1;
  if ((pidoutput[x] == -outlimit[x]) && (error[x] < 0)) iwindup = 1;

#ifdef MIDPOINT_RULE_INTEGRAL
  if (!iwindup) {
    ierror[x] = ierror[x] + ((error[x] + lasterror[x]) * 0.5f * pidki[x] * looptime);
    lasterror[x] = error[x];
  }
#endif

  limitf(&ierror[x], integrallimit[x]);

  pidoutput[x] = error[x] * pidkp[x] + ierror[x];

#ifdef NEW_DTERM
  // Derivative of the measured rate only, so a stick step gives no kick.
  pidoutput[x] = pidoutput[x] - ((gyro[x] * 0.5f - lastratexx[x][1] * 0.5f) * pidkd[x] * timefactor);
  lastratexx[x][1] = lastratexx[x][0];
  lastratexx[x][0] = gyro[x];
#endif

  limitf(&pidoutput[x], outlimit[x]);

  return pidoutput[x];
}
