// The invitation poster: a card with the inviter, the workspace, a QR code of the join address,
// the code and the link, drawn on a canvas that can be saved as PNG or copied as an image.

import { useCallback, useEffect, useRef, useState } from 'react';
import { copyText, hasDesktopBridge, pickSaveFile, saveExportedFile, writeClipboardImage } from '../../bridge';
import { useAuthStore, useErrorPrompt, userDisplayName, type CloudInvitation, type CloudMember, type CloudWorkspace } from '../../cloud';
import { useTranslation } from '../../i18n';
import { Button, Dialog, useToast } from '../../ui';
import { groupedCode, posterAddress, posterFileName, withoutScheme } from './invitation';
import { qrModules } from './qrCode';

const WIDTH = 380;
const HEIGHT = 560;
const SCALE = 2;
const FONT = 'MiSans, sans-serif';
const COLOURS = ['#4f6ef7', '#12b886', '#f08c00', '#e64980', '#7048e8', '#1098ad', '#d9480f', '#2b8a3e'];

function colourOf(id: string): string {
  let hash = 0;
  for (const char of id) hash = (Math.imul(hash, 31) + (char.codePointAt(0) ?? 0)) >>> 0;
  return COLOURS[hash % COLOURS.length]!;
}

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

export function drawPoster(canvas: HTMLCanvasElement, address: string, texts: PosterTexts) {
  canvas.width = WIDTH * SCALE;
  canvas.height = HEIGHT * SCALE;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.setTransform(SCALE, 0, 0, SCALE, 0, 0);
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

  // Inviter: a coloured circle with the first letter and a white ring.
  ctx.save();
  ctx.beginPath();
  ctx.arc(190, 68, 28, 0, Math.PI * 2);
  ctx.clip();
  ctx.fillStyle = texts.inviterColour;
  ctx.fillRect(162, 40, 56, 56);
  ctx.restore();
  ctx.fillStyle = '#ffffff';
  ctx.font = `600 24px ${FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(texts.inviterInitial, 190, 69);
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
  ctx.fillStyle = texts.workspaceColour;
  roundedRect(ctx, 177, 240, 26, 26, 4);
  ctx.fill();
  ctx.fillStyle = '#ffffff';
  ctx.font = `600 14px ${FONT}`;
  ctx.fillText(texts.workspaceInitial, 190, 253);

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

async function canvasPng(canvas: HTMLCanvasElement): Promise<Uint8Array<ArrayBuffer>> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('canvas encoding failed');
  return new Uint8Array(await blob.arrayBuffer());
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
  const [drawn, setDrawn] = useState(false);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  const address = invitation ? posterAddress(invitation.url, invitation.code) : null;
  const inviterName = userDisplayName(inviter ?? sessionUser) || t('teamSkills.memberFallback');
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
          inviterInitial: (inviterName.trim().charAt(0) || '?').toUpperCase(),
          workspaceInitial: (workspace.name.trim().charAt(0) || '?').toUpperCase(),
          inviterColour: colourOf(invitation.createdBy || workspace.id),
          workspaceColour: colourOf(workspace.id),
        }
      : null;
  const textsKey = texts ? JSON.stringify(texts) : '';

  // Each drawing (an opening, new texts, a retry) starts from a blank state.
  const drawKey = open ? `${textsKey}|${address ?? ''}|${attempt}` : null;
  const [shownKey, setShownKey] = useState<string | null>(null);
  if (shownKey !== drawKey) {
    setShownKey(drawKey);
    setDrawn(false);
    setFailed(false);
  }

  useEffect(() => {
    if (!drawKey) return;
    let live = true;
    const draw = async () => {
      await document.fonts?.ready;
      if (!live) return;
      const canvas = canvasRef.current;
      if (!canvas || !texts || !address) throw new Error('poster unavailable');
      drawPoster(canvas, address, texts);
      setDrawn(true);
    };
    draw().catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
    // The drawing key holds the texts, the address and the attempt by value.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawKey]);

  const save = useCallback(async () => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    try {
      const bytes = await canvasPng(canvas);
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
    const canvas = canvasRef.current;
    if (!canvas) return;
    try {
      const bytes = await canvasPng(canvas);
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
      open={open && invitation !== null}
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
        <canvas
          ref={canvasRef}
          className="invite-poster__canvas"
          width={WIDTH * SCALE}
          height={HEIGHT * SCALE}
          aria-hidden="true"
          data-address={address ?? ''}
        />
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
