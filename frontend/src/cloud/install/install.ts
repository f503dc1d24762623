// The one way a cloud skill reaches this device: download its files, let the back end write them
// into the library and deploy them, then tell the service in the background where it landed.
// Updates, resets and rollbacks go through the managed update of the same library copy.

import {
  installCloudSkillToLibrary,
  uninstallSkills,
  updateManagedCloudSkill,
  type AgentInstance,
  type CloudSkillListing,
  type CloudWorkspaceType,
  type DeploymentTargetResult,
  type DownloadedSkillFile,
  type SkillManifest,
} from '../../bridge';
import { useAuthStore } from '../session/authStore';
import { ackInstallation, downloadBlob, failInstallation, recordInstallation, reportAgentTool } from '../client/endpoints';
import type { CloudManifest, CloudSkill, CloudVersion } from '../client/records';
import { getRuntimeConfig } from '../client/runtimeConfig';
import { registerDevice } from '../devices/devices';
import { addCleanup, sendUninstallReport } from '../sync/cleanupQueue';
import { mapWithConcurrency } from '../upload/concurrency';

// The name the device is registered under by work that runs without a page's own wording.
export const BACKGROUND_DEVICE_NAME = 'Quillmere desktop';

export type InstallTarget =
  { kind: 'agent'; key: string; agent: AgentInstance; root: string } | { kind: 'project'; key: string; projectRoot: string };

export interface InstallRequest {
  ownerUserId: string;
  workspaceId: string;
  workspaceType: CloudWorkspaceType;
  skillId: string;
  skillSlug: string;
  version: CloudVersion;
  targets: InstallTarget[];
  deviceName: string;
  confirmOverwrite?: boolean;
  listing: CloudSkillListing;
}

export interface InstallResult {
  target: InstallTarget;
  success: boolean;
  error?: Error;
}

export interface ReportTarget {
  instanceId: string;
  localPath: string;
  agent?: AgentInstance;
}

export const toBridgeManifest = (manifest: CloudManifest): SkillManifest => ({
  rootPath: manifest.rootPath,
  contentHash: manifest.contentHash,
  totalSize: manifest.totalSize,
  files: manifest.files.map((file) => ({ ...file })),
  ...(manifest.declaredIcon ? { declaredIcon: manifest.declaredIcon } : {}),
});

export function listingOf(skill: CloudSkill, version: CloudVersion | null): CloudSkillListing {
  return {
    name: skill.name,
    description: skill.description,
    icon: skill.icon,
    cover: skill.cover,
    displayStyle: skill.displayStyle,
    iconTone: skill.iconTone,
    version: version ? String(version.versionNo) : null,
    tags: skill.tags,
  };
}

async function downloadFiles(version: CloudVersion): Promise<DownloadedSkillFile[]> {
  const controller = new AbortController();
  try {
    return await mapWithConcurrency(
      version.manifest.files,
      getRuntimeConfig().blobBatchConcurrency || 32,
      async (file, signal) => ({ path: file.path, content: await downloadBlob(file.blobHash, signal) }),
      controller.signal,
    );
  } catch (error) {
    controller.abort();
    throw error;
  }
}

export async function reportInstallations(
  workspaceId: string,
  skillId: string,
  deviceId: string,
  version: Pick<CloudVersion, 'id' | 'contentHash'>,
  targets: readonly ReportTarget[],
): Promise<void> {
  for (const target of targets) {
    let installationId: string | null = null;
    try {
      if (target.agent) {
        const agent = target.agent;
        await reportAgentTool(deviceId, {
          instanceId: agent.instanceId,
          toolType: agent.toolType,
          version: agent.version,
          adapter: agent.adapter,
          configDir: agent.configDir,
          skillDirs: agent.skillDirs,
        });
      }
      const installation = await recordInstallation(workspaceId, skillId, { deviceId, instanceId: target.instanceId, localPath: target.localPath });
      installationId = installation.id;
      await ackInstallation(installation.id, { versionId: version.id, contentHash: version.contentHash });
    } catch {
      if (installationId) await failInstallation(installationId).catch(() => undefined);
    }
  }
}

const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));

export async function installCloudSkill(request: InstallRequest): Promise<InstallResult[]> {
  const files = await downloadFiles(request.version);
  const deviceId = await registerDevice(request.deviceName);
  const agentTargets = request.targets.filter((t): t is Extract<InstallTarget, { kind: 'agent' }> => t.kind === 'agent');
  const projectTargets = request.targets.filter((t): t is Extract<InstallTarget, { kind: 'project' }> => t.kind === 'project');
  let deployments: DeploymentTargetResult[];
  try {
    const answer = await installCloudSkillToLibrary({
      ownerUserId: request.ownerUserId,
      directoryName: request.skillSlug,
      manifest: toBridgeManifest(request.version.manifest),
      files,
      cloudSkillId: request.skillId,
      cloudVersionId: request.version.id,
      workspaceId: request.workspaceId,
      workspaceType: request.workspaceType,
      targetInstanceIds: agentTargets.map((t) => t.agent.instanceId),
      targetProjectRoots: projectTargets.map((t) => t.projectRoot),
      confirmOverwrite: request.confirmOverwrite ?? false,
      listing: request.listing,
    });
    deployments = answer.deployments;
  } catch (error) {
    return request.targets.map((target) => ({ target, success: false, error: asError(error) }));
  }
  const byProject = new Map<string, DeploymentTargetResult>();
  const byInstance = new Map<string, DeploymentTargetResult>();
  for (const deployment of deployments) {
    if (deployment.targetKind === 'project' && deployment.targetProjectRoot) byProject.set(deployment.targetProjectRoot, deployment);
    else if (deployment.targetInstanceId) byInstance.set(deployment.targetInstanceId, deployment);
  }
  const deploymentOf = (target: InstallTarget) =>
    target.kind === 'project' ? byProject.get(target.projectRoot) : byInstance.get(target.agent.instanceId);
  const reported = agentTargets.flatMap((target) => {
    const deployment = deploymentOf(target);
    return deployment?.success ? [{ instanceId: target.agent.instanceId, localPath: deployment.targetPath, agent: target.agent }] : [];
  });
  if (reported.length > 0) void reportInstallations(request.workspaceId, request.skillId, deviceId, request.version, reported);
  return request.targets.map((target) => {
    const deployment = deploymentOf(target);
    if (!deployment) return { target, success: false, error: new Error('安装结果缺少目标部署记录') };
    if (deployment.success) return { target, success: true };
    return { target, success: false, error: new Error(deployment.error || '目标部署失败') };
  });
}

export interface UpdateRequest {
  ownerUserId: string;
  librarySkillId: string | null;
  cloudSkillId: string;
  version: CloudVersion;
  force: boolean;
  workspaceId?: string | null;
  installations?: { instanceId: string; localPath: string }[];
}

export async function updateCloudSkill(request: UpdateRequest): Promise<void> {
  const files = await downloadFiles(request.version);
  if (!request.librarySkillId) throw new Error('只有本地库托管技能支持更新');
  await updateManagedCloudSkill({
    ownerUserId: request.ownerUserId,
    librarySkillId: request.librarySkillId,
    manifest: toBridgeManifest(request.version.manifest),
    files,
    cloudVersionId: request.version.id,
    force: request.force,
  });
  const { workspaceId, installations } = request;
  if (workspaceId && installations && installations.length > 0) {
    void registerDevice(BACKGROUND_DEVICE_NAME)
      .then((deviceId) => reportInstallations(workspaceId, request.cloudSkillId, deviceId, request.version, installations))
      .catch(() => undefined);
  }
}

export interface UninstallRequest {
  paths: string[];
  customRoots?: string[];
  workspaceId?: string | null;
  cloudSkillId?: string | null;
  installations?: { instanceId: string; localPath: string }[];
}

export async function uninstallWithCloudReport(request: UninstallRequest): Promise<string[]> {
  const removed = await uninstallSkills({ paths: request.paths, customRoots: request.customRoots ?? [] });
  const { workspaceId, cloudSkillId, installations } = request;
  if (workspaceId && cloudSkillId && installations && installations.length > 0) {
    const owner = useAuthStore.getState().session?.user.id ?? null;
    void (async () => {
      const deviceId = await registerDevice(BACKGROUND_DEVICE_NAME);
      const entries = installations.map((i) => ({ workspaceId, skillId: cloudSkillId, deviceId, instanceId: i.instanceId, localPath: i.localPath }));
      for (const entry of entries) addCleanup(entry, owner);
      for (const entry of entries) await sendUninstallReport(entry, false);
    })().catch(() => undefined);
  }
  return removed;
}
