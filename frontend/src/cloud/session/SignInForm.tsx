// Sign-in by a one-time code sent to a phone or an e-mail address, or by GitHub's device flow.

import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { copyText, openExternal, sanitizedFailureText } from '../../bridge';
import { useTranslation } from '../../i18n';
import { Alert, Button, Dialog, DropdownSelect, Field, SegmentedControl, useToast } from '../../ui';
import { productWebOrigin } from '../client/origin';
import {
  createVerificationSession,
  pollGithubDeviceSession,
  requestVerificationCode,
  startGithubDeviceFlow,
  type GithubDeviceFlow,
} from '../client/endpoints';
import { clearTokens } from '../client/tokens';
import { useErrorPrompt } from '../errors/useErrorPrompt';
import { useAuthStore } from './authStore';
import { EmailField } from './EmailField';
import { completeSignIn } from './session';
import { COUNTRIES, codeDigits, countryForDial, defaultDialCode, isValidTarget, normalizeTarget, type Channel } from './signInRules';

function initialDialCode(): string {
  let timeZone: string | undefined;
  try {
    timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    timeZone = undefined;
  }
  return defaultDialCode(typeof navigator === 'undefined' ? '' : navigator.language, timeZone);
}

export function SignInForm({ onAuthenticated }: { onAuthenticated: () => void }) {
  const { t } = useTranslation();
  const [channel, setChannel] = useState<Channel>('phone');
  const [target, setTarget] = useState('');
  const [code, setCode] = useState('');
  const [dial, setDial] = useState(initialDialCode);
  const [countdown, setCountdown] = useState(0);
  const [developmentCode, setDevelopmentCode] = useState<string | null>(null);
  const [targetTouched, setTargetTouched] = useState(false);
  const [codeTouched, setCodeTouched] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [githubStarting, setGithubStarting] = useState(false);
  const [githubFlow, setGithubFlow] = useState<GithubDeviceFlow | null>(null);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((value) => value - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  const normalized = normalizeTarget(channel, target, dial);
  const targetValid = isValidTarget(channel, normalized);
  const codeValid = /^\d{6}$/.test(code);
  const targetError = targetTouched && !targetValid ? t(channel === 'email' ? 'profile.invalidEmail' : 'profile.invalidPhone') : undefined;
  const codeError = codeTouched && !codeValid ? t('profile.invalidVerificationCode') : undefined;

  function switchChannel(next: Channel) {
    setChannel(next);
    setTarget('');
    setCode('');
    setCountdown(0);
    setDevelopmentCode(null);
    setTargetTouched(false);
    setCodeTouched(false);
    setError(null);
  }

  async function sendCode() {
    setTargetTouched(true);
    if (!targetValid || sending || countdown > 0) return;
    setSending(true);
    setError(null);
    try {
      const answer = await requestVerificationCode(channel, normalized);
      setCountdown(Math.max(0, Math.floor(answer.retryAfterSeconds)));
      if (answer.developmentCode) {
        setDevelopmentCode(answer.developmentCode);
        setCode(codeDigits(answer.developmentCode));
      }
    } catch (failure) {
      setError(sanitizedFailureText(failure, t('profile.sendCodeFailed'), t));
    } finally {
      setSending(false);
    }
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    setTargetTouched(true);
    setCodeTouched(true);
    if (!targetValid || !codeValid || verifying) return;
    setVerifying(true);
    setError(null);
    try {
      const session = await createVerificationSession(channel, normalized, code);
      await completeSignIn(session);
      setCode('');
      setDevelopmentCode(null);
      onAuthenticated();
    } catch (failure) {
      clearTokens();
      useAuthStore.getState().setSession(null);
      setError(sanitizedFailureText(failure, t('profile.codeLoginFailed'), t));
    } finally {
      setVerifying(false);
    }
  }

  async function startGithub() {
    if (githubFlow || githubStarting) return;
    setGithubStarting(true);
    setError(null);
    try {
      const flow = await startGithubDeviceFlow();
      setGithubFlow(flow);
      void openExternal(flow.verificationUri);
    } catch (failure) {
      setError(sanitizedFailureText(failure, t('profile.githubFailed'), t));
    } finally {
      setGithubStarting(false);
    }
  }

  const origin = productWebOrigin();
  return (
    <form className="sign-in-form" onSubmit={(e) => void submit(e)} noValidate>
      <SegmentedControl
        label={t('profile.verificationMethod')}
        value={channel}
        options={[
          { value: 'phone', label: t('authDialog.smsLogin') },
          { value: 'email', label: t('authDialog.emailLogin') },
        ]}
        onChange={switchChannel}
      />
      {channel === 'phone' ? (
        <div className={['sign-in-form__phone', targetError ? 'ui-field--error' : null].filter(Boolean).join(' ')}>
          <DropdownSelect
            label={t('authDialog.phoneDial')}
            labelHidden
            className="sign-in-form__dial"
            value={countryForDial(dial).code}
            options={COUNTRIES.map((country) => ({ value: country.code, label: `${country.label} ${country.dial}`, display: country.dial }))}
            onChange={(value) => setDial(COUNTRIES.find((country) => country.code === value)?.dial ?? dial)}
          />
          <Field
            label={t('profile.phone')}
            labelHidden
            type="tel"
            autoComplete="tel"
            name="phone"
            aria-label={t('profile.phone')}
            placeholder={t('authDialog.phonePlaceholder')}
            value={target}
            error={targetError}
            onChange={(e) => setTarget(e.target.value)}
          />
        </div>
      ) : (
        <EmailField
          label={t('profile.email')}
          placeholder={t('authDialog.emailPlaceholder')}
          value={target}
          error={targetError}
          onChange={setTarget}
        />
      )}
      <div className="sign-in-form__code">
        <Field
          label={t('profile.verificationCode')}
          labelHidden
          inputMode="numeric"
          autoComplete="one-time-code"
          placeholder={t('authDialog.codePlaceholder')}
          value={code}
          error={codeError}
          onChange={(e) => setCode(codeDigits(e.target.value))}
        />
        <Button variant="secondary" onClick={() => void sendCode()} busy={sending} disabled={countdown > 0}>
          {countdown > 0 ? t('profile.resendCountdown', { seconds: countdown }) : t('profile.sendCode')}
        </Button>
      </div>
      {developmentCode !== null && (
        <Alert variant="info" title={t('profile.developmentCodeTitle')}>
          {t('profile.developmentCodeDescription', { code: developmentCode })}
        </Alert>
      )}
      {error !== null && (
        <Alert variant="error" title={t('profile.loginIncomplete')}>
          {error}
        </Alert>
      )}
      <Button variant="primary" type="submit" className="sign-in-form__submit" busy={verifying}>
        {verifying ? t('profile.verifying') : t('authDialog.loginNow')}
      </Button>
      <div className="sign-in-form__divider" role="separator">
        <span>{t('profile.or')}</span>
      </div>
      <Button
        variant="secondary"
        className="sign-in-form__github"
        onClick={() => void startGithub()}
        busy={githubStarting}
        disabled={githubFlow !== null}
      >
        {t('authDialog.githubLogin')}
      </Button>
      <p className="sign-in-form__notice">{t('profile.autoRegistrationNotice')}</p>
      <p className="sign-in-form__agreement">
        {t('authDialog.agreementPrefix')}
        <a
          href={`${origin}/terms`}
          onClick={(e) => {
            e.preventDefault();
            void openExternal(`${origin}/terms`);
          }}
        >
          {t('authDialog.terms')}
        </a>
        {t('authDialog.agreementJoiner')}
        <a
          href={`${origin}/privacy`}
          onClick={(e) => {
            e.preventDefault();
            void openExternal(`${origin}/privacy`);
          }}
        >
          {t('authDialog.privacy')}
        </a>
      </p>
      {githubFlow && (
        <GithubWaitingDialog
          flow={githubFlow}
          onClose={() => setGithubFlow(null)}
          onFailure={(message) => {
            setGithubFlow(null);
            setError(message);
          }}
          onAuthenticated={() => {
            setGithubFlow(null);
            onAuthenticated();
          }}
        />
      )}
    </form>
  );
}

interface GithubWaitingProps {
  flow: GithubDeviceFlow;
  onClose(): void;
  onFailure(message: string): void;
  onAuthenticated(): void;
}

function GithubWaitingDialog({ flow, onClose, onFailure, onAuthenticated }: GithubWaitingProps) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const callbacks = useRef({ onFailure, onAuthenticated, t });
  useLayoutEffect(() => {
    callbacks.current = { onFailure, onAuthenticated, t };
  });

  // Polls until the flow completes, fails or expires; closing the dialog unmounts this and stops it.
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = Date.now() + flow.expiresIn * 1000;
    let wait = Math.max(1, flow.interval);
    const schedule = () => {
      timer = setTimeout(() => void poll(), wait * 1000);
    };
    const poll = async () => {
      if (stopped) return;
      const { t: translate, onFailure: fail, onAuthenticated: done } = callbacks.current;
      if (Date.now() > deadline) {
        fail(translate('profile.githubExpired'));
        return;
      }
      try {
        const answer = await pollGithubDeviceSession(flow.deviceCode);
        if (stopped) return;
        if (answer.status === 'complete' && answer.session) {
          await completeSignIn(answer.session);
          if (!stopped) done();
          return;
        }
        if (answer.retryAfterSeconds !== null) wait = Math.max(1, answer.retryAfterSeconds);
        schedule();
      } catch (failure) {
        if (!stopped) fail(sanitizedFailureText(failure, translate('profile.githubFailed'), translate));
      }
    };
    schedule();
    return () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [flow]);

  async function copyCode() {
    try {
      await copyText(flow.userCode);
      showToast(t('profile.githubCodeCopied'), 'success');
    } catch (failure) {
      showErrorPrompt(failure, t('profile.githubFailed'), { flow: 'auth-github-copy-code' });
    }
  }

  return (
    <Dialog
      open
      title={t('profile.githubWaitingTitle')}
      description={t('profile.githubWaitingDescription')}
      onClose={onClose}
      className="github-waiting-dialog"
    >
      <button type="button" className="github-waiting-dialog__code" title={t('profile.githubCodeCopied')} onClick={() => void copyCode()}>
        {flow.userCode}
      </button>
    </Dialog>
  );
}
