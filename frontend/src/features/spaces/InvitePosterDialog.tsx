// The invitation poster: a card with the inviter, the workspace, a QR code of the join address,
// the code and the link, drawn on a canvas that can be saved as PNG or copied as an image. The
// inviter and the workspace show their own avatars where they have one, else a letter on the
// placeholder colour every other avatar of theirs uses.

import { useCallback, useEffect, useRef, useState } from 'react';
import { copyText, hasDesktopBridge, pickSaveFile, saveExportedFile, writeClipboardImage } from '../../bridge';
import {
  useAuthStore,
  useErrorPrompt,
  useUserAvatar,
  useWorkspaceAvatarImage,
  userDisplayName,
  type CloudInvitation,
  type CloudMember,
  type CloudWorkspace,
} from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button, Dialog, useToast } from '../../ui';
import { avatarLetter, placeholderColor } from '../../ui/placeholderAvatar';
import { groupedCode, posterAddress, posterFileName, withoutScheme } from './invitation';
import { qrModules } from './qrCode';

const WIDTH = 380;
const HEIGHT = 560;
// The saved and copied poster's pixels per unit.
const SCALE = 2;
const FONT = 'MiSans, sans-serif';

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export interface PosterTexts {
  invite: string;
  workspaceName: string;
  scanHint: string;
  codeLabel: string;
  code: string;
  linkLabel: string;
  link: string;
  website: string;
  inviterInitial: string;
  workspaceInitial: string;
  inviterColour: string;
  workspaceColour: string;
}

// The avatars drawn on the poster; none draws the letter on its colour instead.
export interface PosterImages {
  inviter: CanvasImageSource | null;
  workspace: CanvasImageSource | null;
}

const NO_IMAGES: PosterImages = { inviter: null, workspace: null };

// Draws the poster in units, `scale` pixels to the unit: the file's own scale, or whatever makes
// the preview one canvas pixel to one screen pixel.
export function drawPoster(canvas: HTMLCanvasElement, address: string, texts: PosterTexts, images: PosterImages = NO_IMAGES, scale = SCALE) {
  canvas.width = Math.round(WIDTH * scale);
  canvas.height = Math.round(HEIGHT * scale);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  ctx.clearRect(0, 0, WIDTH, HEIGHT);
  ctx.save();
  roundedRect(ctx, 0, 0, WIDTH, HEIGHT, 16);
  ctx.clip();
  const background = ctx.createLinearGradient(0, 0, 0, HEIGHT);
  background.addColorStop(0, '#d1d9fd');
  background.addColorStop(0.3895, '#ffffff');
  background.addColorStop(1, '#ffffff');
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, WIDTH, HEIGHT);

  // Soft circles in the decoration's square (407.25 at -12.5, -243).
  for (const [cx, cy, r, colour] of [
    [80, -60, 150, 'rgba(120, 140, 255, 0.28)'],
    [300, -20, 130, 'rgba(160, 120, 255, 0.2)'],
    [190, -120, 180, 'rgba(255, 255, 255, 0.35)'],
  ] as const) {
    const glow = ctx.createRadialGradient(cx, cy, 0, cx, cy, r);
    glow.addColorStop(0, colour);
    glow.addColorStop(1, 'rgba(255, 255, 255, 0)');
    ctx.fillStyle = glow;
    ctx.fillRect(-12.5, -243, 407.25, 407.25);
  }

  // Inviter: a coloured circle holding the avatar (or the first letter), with a white ring.
  ctx.save();
  ctx.beginPath();
  ctx.arc(190, 68, 28, 0, Math.PI * 2);
  ctx.clip();
  ctx.fillStyle = texts.inviterColour;
  ctx.fillRect(162, 40, 56, 56);
  if (images.inviter) ctx.drawImage(images.inviter, 162, 40, 56, 56);
  ctx.restore();
  ctx.fillStyle = '#ffffff';
  ctx.font = `600 24px ${FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  if (!images.inviter) ctx.fillText(texts.inviterInitial, 190, 69);
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.arc(190, 68, 27, 0, Math.PI * 2);
  ctx.stroke();

  ctx.fillStyle = '#2e3034';
  ctx.font = `400 14px ${FONT}`;
  ctx.fillText(texts.invite, 190, 115, 300);
  ctx.font = `600 16px ${FONT}`;
  ctx.fillText(texts.workspaceName, 190, 139, 300);

  // The QR code, 140 units square at 120, 183, without a margin.
  const qr = qrModules(address);
  const unit = 140 / qr.size;
  ctx.fillStyle = '#000000';
  qr.dark.forEach((row, y) =>
    row.forEach((dark, x) => {
      // Modules overlap by a hair so that no seams show between them when scaled.
      if (dark) ctx.fillRect(120 + x * unit, 183 + y * unit, unit + 0.05, unit + 0.05);
    }),
  );
  ctx.fillStyle = '#ffffff';
  roundedRect(ctx, 174, 237, 32, 32, 6);
  ctx.fill();
  if (images.workspace) {
    ctx.save();
    roundedRect(ctx, 177, 240, 26, 26, 4);
    ctx.clip();
    ctx.drawImage(images.workspace, 177, 240, 26, 26);
    ctx.restore();
  } else {
    ctx.fillStyle = texts.workspaceColour;
    roundedRect(ctx, 177, 240, 26, 26, 4);
    ctx.fill();
    ctx.fillStyle = '#ffffff';
    ctx.font = `600 14px ${FONT}`;
    ctx.fillText(texts.workspaceInitial, 190, 253);
  }

  ctx.fillStyle = '#50576b';
  ctx.font = `400 12px ${FONT}`;
  ctx.fillText(texts.scanHint, 190, 341);

  ctx.textAlign = 'left';
  ctx.fillStyle = '#7a8399';
  ctx.font = `600 16px ${FONT}`;
  ctx.fillText(texts.codeLabel, 40, 415, 90);
  ctx.fillText(texts.linkLabel, 40, 455, 240);
  ctx.fillStyle = '#2e3034';
  ctx.font = `600 20px ${FONT}`;
  ctx.fillText(texts.code, 142, 415, 138);
  ctx.font = `600 14px ${FONT}`;
  ctx.fillText(texts.link, 40, 478, 240);

  ctx.textAlign = 'center';
  ctx.fillStyle = '#7a8399';
  ctx.font = `400 12px ${FONT}`;
  ctx.fillText(texts.website, 190, 534);
  ctx.restore();
}

// An avatar ready to draw, or null when it cannot be loaded (the poster then shows the letter).
// Outside images are asked for without credentials so that they do not lock the canvas's export.
function loadImage(url: string | null): Promise<HTMLImageElement | null> {
  if (!url) return Promise.resolve(null);
  return new Promise((resolve) => {
    const image = new Image();
    if (/^https?:/i.test(url)) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

const isWebAddress = (reference: string | null | undefined) => !!reference && /^https?:\/\//i.test(reference);

interface PosterContent {
  address: string;
  texts: PosterTexts;
  images: PosterImages;
}

// The file is always the poster at its own scale, drawn apart from the preview whatever size
// that is shown at.
async function posterPng({ address, texts, images }: PosterContent): Promise<Uint8Array<ArrayBuffer>> {
  const canvas = document.createElement('canvas');
  drawPoster(canvas, address, texts, images);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('canvas encoding failed');
  return new Uint8Array(await blob.arrayBuffer());
}

// The preview's pixels per unit: its shown height in device pixels, so that the browser shows the
// bitmap as it is rather than shrinking it (which blurs the small lines). The layout height is
// read, not the bounding box, which the dialog's opening animation scales. Before layout (and
// where there is none) it takes the file's scale.
function previewScale(canvas: HTMLCanvasElement): number {
  const shown = canvas.offsetHeight;
  return shown > 0 ? (shown * (window.devicePixelRatio || 1)) / HEIGHT : SCALE;
}

export function InvitePosterDialog({
  open,
  workspace,
  invitation,
  inviter,
  onClose,
}: {
  open: boolean;
  workspace: CloudWorkspace;
  invitation: CloudInvitation | null;
  inviter: CloudMember | null;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const sessionUser = useAuthStore((state) => state.session?.user ?? null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // What the preview shows once its fonts and avatars are in, kept for redrawing it at a new size
  // and for drawing the file.
  const content = useRef<PosterContent | null>(null);
  const [drawn, setDrawn] = useState(false);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  const address = invitation ? posterAddress(invitation.url, invitation.code) : null;
  const inviterName = userDisplayName(inviter ?? sessionUser) || t('teamSkills.memberFallback');
  const inviterAvatar = inviter ? inviter.avatarUrl : (sessionUser?.avatarUrl ?? null);
  const shownAvatar = useUserAvatar(inviterAvatar, inviter ? inviter.userId : (sessionUser?.id ?? null));
  // The generated default is a plain square of the same colour: the letter says more.
  const inviterImage = shownAvatar.customUrl ?? (isWebAddress(inviterAvatar) ? inviterAvatar : null);
  const workspaceImage = useWorkspaceAvatarImage(workspace.avatarUrl);
  const code = invitation ? groupedCode(invitation.code) : '';
  const texts: PosterTexts | null =
    invitation && address
      ? {
          invite: t('teamSkills.qrInvite', { name: inviterName }),
          workspaceName: workspace.name,
          scanHint: t('teamSkills.inviteScanHint'),
          codeLabel: t('teamSkills.inviteCodeLabel'),
          code,
          linkLabel: t('teamSkills.inviteLinkLabel'),
          link: withoutScheme(address),
          website: t('teamSkills.inviteWebsite'),
          inviterInitial: avatarLetter(inviterName),
          workspaceInitial: avatarLetter(workspace.name),
          inviterColour: placeholderColor(invitation.createdBy || workspace.id),
          workspaceColour: placeholderColor(workspace.id || workspace.name),
        }
      : null;
  const textsKey = texts ? JSON.stringify(texts) : '';

  // Each drawing (an opening, new texts, a retry) starts from a blank state.
  const drawKey = open ? `${textsKey}|${address ?? ''}|${attempt}|${inviterImage ?? ''}|${workspaceImage ?? ''}` : null;
  const [shownKey, setShownKey] = useState<string | null>(null);
  if (shownKey !== drawKey) {
    setShownKey(drawKey);
    setDrawn(false);
    setFailed(false);
  }

  const paint = useCallback(() => {
    const canvas = canvasRef.current;
    const poster = content.current;
    if (!canvas || !poster) return;
    drawPoster(canvas, poster.address, poster.texts, poster.images, previewScale(canvas));
  }, []);

  useEffect(() => {
    if (!drawKey) return;
    let live = true;
    content.current = null;
    const draw = async () => {
      const [, inviterPicture, workspacePicture] = await Promise.all([document.fonts?.ready, loadImage(inviterImage), loadImage(workspaceImage)]);
      if (!live) return;
      if (!canvasRef.current || !texts || !address) throw new Error('poster unavailable');
      content.current = { address, texts, images: { inviter: inviterPicture, workspace: workspacePicture } };
      paint();
      setDrawn(true);
    };
    draw().catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
    // The drawing key holds the texts, the address and the attempt by value.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawKey]);

  // The preview follows its shown size: the window's height sets it, and a move to a screen of
  // another pixel density changes its device pixels (the window then reports a resize).
  const shown = open && invitation !== null;
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!shown || !canvas) return;
    const repaint = () => {
      try {
        paint();
      } catch {
        setFailed(true);
      }
    };
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(repaint);
    observer?.observe(canvas);
    window.addEventListener('resize', repaint);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', repaint);
    };
  }, [shown, paint]);

  const save = useCallback(async () => {
    const poster = content.current;
    if (!poster) return;
    try {
      const bytes = await posterPng(poster);
      const name = posterFileName(workspace.name);
      if (hasDesktopBridge()) {
        const path = await pickSaveFile({ title: t('teamSkills.qrSave'), defaultPath: name, filters: [{ name: 'PNG', extensions: ['png'] }] });
        if (!path) return;
        await saveExportedFile({ path, bytes });
      } else {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
        link.download = name;
        link.click();
        URL.revokeObjectURL(link.href);
      }
      showToast(t('teamSkills.qrSaved'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('teamSkills.qrSaveFailed'), { flow: 'invite-poster-save' });
    }
  }, [workspace.name, t, showToast, showErrorPrompt]);

  const copyImage = useCallback(async () => {
    const poster = content.current;
    if (!poster) return;
    try {
      const bytes = await posterPng(poster);
      if (hasDesktopBridge()) await writeClipboardImage(bytes);
      else await navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([bytes], { type: 'image/png' }) })]);
      showToast(t('teamSkills.qrImageCopied'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('teamSkills.qrImageCopyFailed'), { flow: 'invite-poster-copy-image' });
    }
  }, [t, showToast, showErrorPrompt]);

  const copy = async (
    text: string,
    done: 'teamSkills.inviteCodeCopied' | 'teamSkills.inviteLinkCopied',
    failedKey: 'teamSkills.inviteCodeCopyFailed' | 'teamSkills.inviteLinkCopyFailed',
  ) => {
    try {
      await copyText(text);
      showToast(t(done), 'success');
    } catch (error) {
      showErrorPrompt(error, t(failedKey), { flow: 'invite-copy' });
    }
  };

  const manager = workspace.role === 'owner' || workspace.role === 'admin';
  return (
    <Dialog
      open={shown}
      title={t('teamSkills.invitePosterTitle')}
      className="invite-poster"
      onClose={onClose}
      actions={
        <>
          <Button disabled={!drawn} onClick={() => void copyImage()}>
            {t('teamSkills.qrCopyImage')}
          </Button>
          <Button variant="primary" disabled={!drawn} onClick={() => void save()}>
            {t('teamSkills.qrSave')}
          </Button>
        </>
      }
    >
      <div className="invite-poster__frame">
        <canvas ref={canvasRef} className="invite-poster__canvas" aria-hidden="true" data-address={address ?? ''} />
        {failed && (
          <div className="invite-poster__failed" role="alert">
            {t('teamSkills.invitePosterFailed')}
            <Button size="small" onClick={() => setAttempt((n) => n + 1)}>
              {t('teamSkills.invitePosterRetry')}
            </Button>
          </div>
        )}
      </div>
      {texts && (
        <div className="sr-only">
          {[
            texts.invite,
            texts.workspaceName,
            texts.scanHint,
            `${texts.codeLabel} ${texts.code}`,
            `${texts.linkLabel} ${texts.link}`,
            texts.website,
          ].join('\n')}
        </div>
      )}
      {manager && invitation && (
        <div className="invite-poster__copies">
          <span>
            {t('teamSkills.inviteCodeLabel')}: {code}
          </span>
          <Button
            size="small"
            variant="ghost"
            onClick={() =>
              void copy(
                t('teamSkills.inviteCodeShareText', { inviter: inviterName, name: workspace.name, code }),
                'teamSkills.inviteCodeCopied',
                'teamSkills.inviteCodeCopyFailed',
              )
            }
          >
            {t('teamSkills.copy')}
          </Button>
          <span>{t('teamSkills.inviteLinkLabel')}</span>
          <Button
            size="small"
            variant="ghost"
            onClick={() =>
              void copy(
                `${invitation.url}#${t('teamSkills.inviteLinkShareText', { name: workspace.name })}`,
                'teamSkills.inviteLinkCopied',
                'teamSkills.inviteLinkCopyFailed',
              )
            }
          >
            {t('teamSkills.copy')}
          </Button>
        </div>
      )}
    </Dialog>
  );
}
